@ The 2A03's 6502 core for the GBA build, in ARM code for IWRAM. It does what cpu6502.c does
@ (the host build's core, which the tests run), bus cycle by bus cycle, only faster: the 6502's
@ registers live in ARM registers while cpu_run runs, opcodes and operands come straight from
@ RAM and PRG through tables of 2 KiB regions, and only the registers at $2000-$5FFF, disabled
@ cartridge RAM and the mapper's registers go through nes_read/nes_write.
@
@ Cycles: the C core adds each bus cycle before its access. Here a handler adds them in one go
@ before its first access that could reach the C bus (and between such accesses), so nes_read
@ and nes_write see the same count; operand fetches only need it when they come from registers,
@ which the careful path (an instruction at a region's end) and io_fetch make up for.
@
@ Interrupts: the boundary check is one compare against LIM, the earliest cycle at which
@ something may need a look (stop_at, the NMI, a pending IRQ with I clear). Whatever may change
@ these (a C bus access, CLI, SEI, PLP, RTI) sets LIM to INT32_MIN, and the slow check then
@ does exactly what the C loop does before each instruction and works LIM out again.
@
@ Shortcuts that change nothing the 6502 could see: a loop of one RAM read and a branch back (or a
@ jump to itself) counts its iterations up to LIM instead of running them, as does one reading
@ $2002 while that reads the same; and $2002 is read here rather than through C.
@
@ PRG code that runs often runs as ARM code that translate.c makes from it, with these
@ registers and flags; see "translated code" below for how the two hand over.

    .syntax unified
    .arm

rA  .req r4
rX  .req r5
rY  .req r6
rPC .req r7     @ may run past $FFFF by one region; the tables and slow paths allow for it
CYC .req r8     @ nes_cpu.cycles
LIM .req r9
NZ  .req r10    @ Z when the low byte is 0, N when bit 7 or bit 8 is set (as cpu6502.c)
CV  .req r11    @ C in bit 0, V in bit 6
RAM .req r12    @ nes_core_ram; the core's state sits just below it
rF  .req r3     @ fetch table entry of the region holding the current instruction

@ Below RAM: the idle loop's memory, nes_cpu, flags, scratch, the read table, the fetch table;
@ above it the dispatch table (see the .bss at the end).
    .equ O_PRG_RAM_WRITE, -580 @ nes_prg_ram - $6000 while cartridge RAM takes writes, else 0
    .equ O_TR_RESUME, -576 @ the instruction after the last one a block left to the interpreter
    .equ O_LOOP_REJECTED, -572 @ a loop cpu_loop_skip turned down
    .equ O_LOOP_PERIOD, -568 @ the last loop seen by loop_branch: cycles of its last round,
    .equ O_LOOP_CYCLE, -564 @ CYC when it came round,
    .equ O_LOOP_START, -560 @ its address
    .equ O_IDLE_FRAME, -556 @ nes_frame_count when these were kept: cycles are rebased
    .equ O_IDLE_PC, -552    @ the last idle loop seen: its address
    .equ O_IDLE_CYCLE, -548 @ and CYC then
    .equ O_CYCLES, -544
    .equ O_STOP_AT, -540
    .equ O_NMI_AT, -536
    .equ O_IRQ, -532
    .equ O_A, -531
    .equ O_X, -530
    .equ O_Y, -529
    .equ O_S, -528
    .equ O_P, -527       @ I and D only while cpu_run runs, the whole P outside
    .equ O_PCL, -526
    .equ O_PCH, -525
    .equ O_JAMMED, -524
    .equ O_INHIBIT, -523
    .equ O_EARLY_POLL, -522
    .equ O_FLAGS, -520   @ the four bytes below, cleared together
    .equ O_EARLY, -520   @ the last instruction was a taken branch that stayed in its page
    .equ O_LAG_VALID, -519 @ CLI, SEI or PLP just ran: the next poll sees I as O_LAG
    .equ O_LAG, -518
    .equ O_IO, -517      @ this instruction's operands were read ahead into O_SCRATCH
    .equ O_SCRATCH, -516
    .equ INT_MIN, 0x80000000

@ ---- bus access ----------------------------------------------------------------------------

@ The operand byte at rPC into r0, rPC += 1. An instruction whose bytes could reach into the
@ next region never gets here with rF pointing at memory that does not go on (see careful).
.macro FETCH
    ldrb r0, [rF, rPC]
    add rPC, rPC, #1
.endm

@ r0 = the byte at address r2 (r2 and r3 kept).
.macro RD
    mvn r1, r2, lsr #11
    sub r1, r1, #64
    ldr r1, [RAM, r1, lsl #2]
    cmp r1, #0
    ldrbne r0, [r1, r2]
    bleq rd_slow
.endm

@ Writes r0 to address r2 (r0, r2 and r3 kept).
.macro WR
    cmp r2, #0x2000
    biclo r1, r2, #0xF800
    strblo r0, [RAM, r1]
    blhs wr_slow
.endm

@ ---- dispatch ------------------------------------------------------------------------------

@ The end of a handler: on to the next instruction.
.macro NEXT c
    b next
.endm

@ The same after a jump: the region is looked up first.
.macro NEXT_JUMP c
    b next_jump
.endm

@ r0 = the word after a block's `bl` into its exit, rPC = its low half.
.macro EXIT_WORD
    ldr r0, [lr]
    mov rPC, r0, lsl #16
    mov rPC, rPC, lsr #16
.endm

@ Runs the block at rPC (rF set) if there is one. Code outside PRG goes to dispatch_checked: RAM
@ and cartridge RAM may change under it. Else r0 = the slot's key (the code's host address, and
@ in bits 28-31 the window it is seen through) and r2 = its slot, one of 1024 of 8 bytes (as
@ translate.c works it out); to `other` when the slot holds another key, else r0 = its count.
.macro FIND_BLOCK other
    cmp rPC, #0x8000
    blo dispatch_checked
    cmp rPC, #0x10000
    bhs dispatch_checked
    add r0, rF, rPC
    and r1, rPC, #0x7800
    add r0, r0, r1, lsl #17
    eor r1, r0, r0, lsr #13
    ldr r2, =tr_slots
    mov r1, r1, lsl #22
    add r2, r2, r1, lsr #19
    ldr r1, [r2]
    cmp r1, r0
    bne \other
    ldr r0, [r2, #4]
    cmp r0, #0x03000000         @ a block's code (in IWRAM), else a count
    movhs pc, r0
.endm

@ Profiling builds count the instructions that the interpreter starts.
.macro COUNT_INSTRUCTION
  .ifdef NES_PROFILE
    ldr r1, [RAM, #O_PROFILE_INSTRUCTIONS]
    add r1, r1, #1
    str r1, [RAM, #O_PROFILE_INSTRUCTIONS]
  .endif
.endm

  .ifdef NES_PROFILE
    .equ PROFILING, 1
  .else
    .equ PROFILING, 0
  .endif
    .equ OPCODE_TABLE, 0x800    @ the dispatch table follows the NES RAM

@ ---- flags ---------------------------------------------------------------------------------

@ r0 = P as the stack sees it (without B). Uses lr.
.macro PACK
    ldrb r0, [RAM, #O_P]
    and r0, r0, #0x0C
    and lr, CV, #0x41
    orr r0, r0, lr
    orr r0, r0, #0x20
    tst NZ, #0x180
    orrne r0, r0, #0x80
    tst NZ, #0xFF
    orreq r0, r0, #0x02
.endm

@ Takes P from r0. Uses r1.
.macro UNPACK
    and r1, r0, #0x0C
    strb r1, [RAM, #O_P]
    and CV, r0, #0x41
    and NZ, r0, #0x80
    mov NZ, NZ, lsl #1
    tst r0, #0x02
    orreq NZ, NZ, #1
.endm

@ ---- addressing modes ----------------------------------------------------------------------

@ Reads: r0 = the operand; CYC has all of the instruction's cycles. Absolute and (zp,X) find
@ their address as a write does.
.macro MODE_R mode
  .ifc \mode,IB
    FETCH
    add CYC, CYC, #2
  .endif
  .ifc \mode,ZP
    FETCH
    ldrb r0, [RAM, r0]
    add CYC, CYC, #3
  .endif
  .ifc \mode,ZX
    FETCH
    add r0, r0, rX
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    add CYC, CYC, #4
  .endif
  .ifc \mode,ZY
    FETCH
    add r0, r0, rY
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    add CYC, CYC, #4
  .endif
  .ifc \mode,AB
    MODE_W AB
    RD
  .endif
  .ifc \mode,AX
    MODE_R_INDEXED rX
  .endif
  .ifc \mode,AY
    MODE_R_INDEXED rY
  .endif
  .ifc \mode,IX
    MODE_W IX
    RD
  .endif
  .ifc \mode,IY
    FETCH
    ldrb r2, [RAM, r0]
    add r0, r0, #1
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    add r2, r2, rY
    add CYC, CYC, #5
    cmp r2, #0x100              @ the index carried: one more cycle
    addhs CYC, CYC, #1
    add r2, r2, r0, lsl #8
    RD
  .endif
.endm

.macro MODE_R_INDEXED index
    FETCH
    add r2, r0, \index
    FETCH
    add CYC, CYC, #4
    cmp r2, #0x100
    addhs CYC, CYC, #1
    add r2, r2, r0, lsl #8
    RD
.endm

@ Writes and read-modify-writes: r2 = the address; CYC counts up to the first access there.
.macro MODE_W mode
  .ifc \mode,ZP
    FETCH
    mov r2, r0
    add CYC, CYC, #3
  .endif
  .ifc \mode,ZX
    FETCH
    add r2, r0, rX
    and r2, r2, #0xFF
    add CYC, CYC, #4
  .endif
  .ifc \mode,ZY
    FETCH
    add r2, r0, rY
    and r2, r2, #0xFF
    add CYC, CYC, #4
  .endif
  .ifc \mode,AB
    FETCH
    mov r2, r0
    FETCH
    orr r2, r2, r0, lsl #8
    add CYC, CYC, #4
  .endif
  .ifc \mode,WX
    FETCH
    add r2, r0, rX
    FETCH
    add r2, r2, r0, lsl #8
    add CYC, CYC, #5
  .endif
  .ifc \mode,WY
    FETCH
    add r2, r0, rY
    FETCH
    add r2, r2, r0, lsl #8
    add CYC, CYC, #5
  .endif
  .ifc \mode,IX
    FETCH
    add r0, r0, rX
    and r0, r0, #0xFF
    ldrb r2, [RAM, r0]
    add r0, r0, #1
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    orr r2, r2, r0, lsl #8
    add CYC, CYC, #6
  .endif
  .ifc \mode,WI
    FETCH
    ldrb r2, [RAM, r0]
    add r0, r0, #1
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    add r2, r2, rY
    add r2, r2, r0, lsl #8
    add CYC, CYC, #6
  .endif
.endm

@ ---- operations ----------------------------------------------------------------------------

@ A + operand (lr unless named) + C into A, C, V, N, Z. Uses r1 and the operand's register.
.macro ADD_CORE operand=lr
    movs r1, CV, lsr #1
    adc r1, rA, \operand
    eor \operand, \operand, r1
    eor rA, rA, r1
    and \operand, \operand, rA
    and \operand, \operand, #0x80
    mov CV, r1, lsr #8
    orr CV, CV, \operand, lsr #1
    and rA, r1, #0xFF
    mov NZ, rA
.endm

.macro COMPARE reg
    subs r1, \reg, r0
    bic CV, CV, #1
    orrhs CV, CV, #1
    and NZ, r1, #0xFF
.endm

@ Operations on the operand in r0 (kept).
.macro OP_LDA
    mov rA, r0
    mov NZ, r0
.endm
.macro OP_LDX
    mov rX, r0
    mov NZ, r0
.endm
.macro OP_LDY
    mov rY, r0
    mov NZ, r0
.endm
.macro OP_LAX
    mov rA, r0
    mov rX, r0
    mov NZ, r0
.endm
.macro OP_ORA
    orr rA, rA, r0
    mov NZ, rA
.endm
.macro OP_AND
    and rA, rA, r0
    mov NZ, rA
.endm
.macro OP_EOR
    eor rA, rA, r0
    mov NZ, rA
.endm
.macro OP_ADC
    mov lr, r0
    ADD_CORE
.endm
.macro OP_SBC
    eor lr, r0, #0xFF
    ADD_CORE
.endm
.macro OP_CMP
    COMPARE rA
.endm
.macro OP_CPX
    COMPARE rX
.endm
.macro OP_CPY
    COMPARE rY
.endm
.macro OP_BIT
    bic CV, CV, #0x40
    and r1, r0, #0x40
    orr CV, CV, r1
    and NZ, rA, r0
    and r1, r0, #0x80
    orr NZ, NZ, r1, lsl #1
.endm
.macro OP_NOPR
.endm
.macro OP_ANC
    and rA, rA, r0
    mov NZ, rA
    bic CV, CV, #1
    orr CV, CV, rA, lsr #7
.endm
.macro OP_ALR
    and rA, rA, r0
    movs rA, rA, lsr #1
    bic CV, CV, #1
    orrcs CV, CV, #1
    mov NZ, rA
.endm
.macro OP_ARR                   @ C is bit 6 of the result, V is bit 6 xor bit 5
    and rA, rA, r0
    and r1, CV, #1
    mov rA, rA, lsr #1
    orr rA, rA, r1, lsl #7
    mov NZ, rA
    eor r1, rA, rA, lsl #1
    and r1, r1, #0x40
    and CV, rA, #0x40
    mov CV, CV, lsr #6
    orr CV, CV, r1
.endm
.macro OP_AXS
    and r1, rX, rA
    subs r1, r1, r0
    bic CV, CV, #1
    orrhs CV, CV, #1
    and rX, r1, #0xFF
    mov NZ, rX
.endm
.macro OP_XAA                   @ (A | $FF) & X & operand, as the test programs expect
    and rA, rX, r0
    mov NZ, rA
.endm
.macro OP_LXA
    mov rA, r0
    mov rX, r0
    mov NZ, r0
.endm
.macro OP_LAS
    ldrb r1, [RAM, #O_S]
    and r1, r1, r0
    strb r1, [RAM, #O_S]
    mov rA, r1
    mov rX, r1
    mov NZ, r1
.endm

@ Read-modify-write operations: r0 = the new value (set as N and Z), C as it comes out.
.macro RMW_ASL
    mov r0, r0, lsl #1
    bic CV, CV, #1
    orr CV, CV, r0, lsr #8
    and r0, r0, #0xFF
    mov NZ, r0
.endm
.macro RMW_ROL
    movs r1, CV, lsr #1
    adc r0, r0, r0
    bic CV, CV, #1
    orr CV, CV, r0, lsr #8
    and r0, r0, #0xFF
    mov NZ, r0
.endm
.macro RMW_LSR
    movs r0, r0, lsr #1
    bic CV, CV, #1
    orrcs CV, CV, #1
    mov NZ, r0
.endm
.macro RMW_ROR
    and r1, CV, #1
    movs r0, r0, lsr #1
    orr r0, r0, r1, lsl #7
    bic CV, CV, #1
    orrcs CV, CV, #1
    mov NZ, r0
.endm
.macro RMW_DEC
    sub r0, r0, #1
    and r0, r0, #0xFF
    mov NZ, r0
.endm
.macro RMW_INC
    add r0, r0, #1
    and r0, r0, #0xFF
    mov NZ, r0
.endm
@ The unofficial ones go on with A and the new value.
.macro RMW_SLO
    RMW_ASL
    OP_ORA
.endm
.macro RMW_RLA
    RMW_ROL
    OP_AND
.endm
.macro RMW_SRE
    RMW_LSR
    OP_EOR
.endm
.macro RMW_RRA
    RMW_ROR
    OP_ADC
.endm
.macro RMW_DCP
    RMW_DEC
    OP_CMP
.endm
.macro RMW_ISC
    RMW_INC
    OP_SBC
.endm

@ ---- handlers ------------------------------------------------------------------------------

.macro H_READ c, mode, op
op_\c:
    MODE_R \mode
    OP_\op
    NEXT \c
.endm

.macro VALUE_STA
    mov r0, rA
.endm
.macro VALUE_STX
    mov r0, rX
.endm
.macro VALUE_STY
    mov r0, rY
.endm
.macro VALUE_SAX
    and r0, rA, rX
.endm

.macro H_STORE c, mode, op
op_\c:
    MODE_W \mode
    VALUE_\op
  .ifc \mode,ZP
    strb r0, [RAM, r2]
  .else
  .ifc \mode,ZX
    strb r0, [RAM, r2]
  .else
  .ifc \mode,ZY
    strb r0, [RAM, r2]
  .else
    WR
  .endif
  .endif
  .endif
    NEXT \c
.endm

@ Zero page ones stay in RAM, where the first (unchanged) write cannot be seen.
.macro H_RMW c, mode, op
op_\c:
    MODE_W \mode
  .ifc \mode,ZP
    ldrb r0, [RAM, r2]
    RMW_\op
    strb r0, [RAM, r2]
    add CYC, CYC, #2
  .else
  .ifc \mode,ZX
    ldrb r0, [RAM, r2]
    RMW_\op
    strb r0, [RAM, r2]
    add CYC, CYC, #2
  .else
    RD
    add CYC, CYC, #1
    WR
    RMW_\op
    add CYC, CYC, #1
    WR
  .endif
  .endif
    NEXT \c
.endm

.macro H_ACC c, op
op_\c:
    mov r0, rA
    RMW_\op
    mov rA, r0
    add CYC, CYC, #2
    NEXT \c
.endm

.macro I_CLC
    bic CV, CV, #1
.endm
.macro I_SEC
    orr CV, CV, #1
.endm
.macro I_CLV
    bic CV, CV, #0x40
.endm
.macro I_CLD
    ldrb r1, [RAM, #O_P]
    bic r1, r1, #0x08
    strb r1, [RAM, #O_P]
.endm
.macro I_SED
    ldrb r1, [RAM, #O_P]
    orr r1, r1, #0x08
    strb r1, [RAM, #O_P]
.endm
@ CLI and SEI change I after the poll that ends them.
.macro I_CLI
    ldrb r1, [RAM, #O_P]
    bl lag_i
    bic r1, r1, #0x04
    strb r1, [RAM, #O_P]
.endm
.macro I_SEI
    ldrb r1, [RAM, #O_P]
    bl lag_i
    orr r1, r1, #0x04
    strb r1, [RAM, #O_P]
.endm
.macro I_TAX
    mov rX, rA
    mov NZ, rA
.endm
.macro I_TXA
    mov rA, rX
    mov NZ, rX
.endm
.macro I_TAY
    mov rY, rA
    mov NZ, rA
.endm
.macro I_TYA
    mov rA, rY
    mov NZ, rY
.endm
.macro I_TSX
    ldrb rX, [RAM, #O_S]
    mov NZ, rX
.endm
.macro I_TXS
    strb rX, [RAM, #O_S]
.endm
.macro I_DEX
    sub rX, rX, #1
    and rX, rX, #0xFF
    mov NZ, rX
.endm
.macro I_DEY
    sub rY, rY, #1
    and rY, rY, #0xFF
    mov NZ, rY
.endm
.macro I_INX
    add rX, rX, #1
    and rX, rX, #0xFF
    mov NZ, rX
.endm
.macro I_INY
    add rY, rY, #1
    and rY, rY, #0xFF
    mov NZ, rY
.endm
.macro I_NOP
.endm

.macro H_IMPLIED c, op
op_\c:
    I_\op
    add CYC, CYC, #2
    NEXT \c
.endm

@ Branches: taken, one cycle more, and one more again when the target is in another page. A
@ taken branch that stays in its page polls a cycle early (O_EARLY), which matters only when
@ the next boundary gets the slow check.
.macro B_PL
    tst NZ, #0x180
    beq branch_taken
.endm
.macro B_MI
    tst NZ, #0x180
    bne branch_taken
.endm
.macro B_VC
    tst CV, #0x40
    beq branch_taken
.endm
.macro B_VS
    tst CV, #0x40
    bne branch_taken
.endm
.macro B_CC
    tst CV, #1
    beq branch_taken
.endm
.macro B_CS
    tst CV, #1
    bne branch_taken
.endm
.macro B_NE
    tst NZ, #0xFF
    bne branch_taken
.endm
.macro B_EQ
    tst NZ, #0xFF
    beq branch_taken
.endm

.macro H_BRANCH c, cond
op_\c:
    FETCH
    add CYC, CYC, #2
    B_\cond
    NEXT \c
.endm

.macro H_PHA c
op_\c:
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    strb rA, [r2, r1]
    sub r1, r1, #1
    strb r1, [RAM, #O_S]
    add CYC, CYC, #3
    NEXT \c
.endm

.macro H_PHP c
op_\c:
    PACK
    orr r0, r0, #0x10
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    strb r0, [r2, r1]
    sub r1, r1, #1
    strb r1, [RAM, #O_S]
    add CYC, CYC, #3
    b next_jump
.endm

@ r0 = the byte pulled from the stack. Uses r1 and r2.
.macro PULL
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    add r1, r1, #1
    and r1, r1, #0xFF
    strb r1, [RAM, #O_S]
    ldrb r0, [r2, r1]
.endm

.macro H_PLA c
op_\c:
    PULL
    mov rA, r0
    mov NZ, r0
    add CYC, CYC, #4
    NEXT \c
.endm

.macro H_PLP c
op_\c:
    ldrb r1, [RAM, #O_P]
    bl lag_i
    PULL
    UNPACK
    add CYC, CYC, #4
    b next_jump
.endm

@ rPC = the address RTS pulls from the stack, plus one. Uses r0-r2.
.macro PULL_RETURN
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    add r1, r1, #1
    and r1, r1, #0xFF
    ldrb rPC, [r2, r1]
    add r1, r1, #1
    and r1, r1, #0xFF
    ldrb r0, [r2, r1]
    strb r1, [RAM, #O_S]
    orr rPC, rPC, r0, lsl #8
    add rPC, rPC, #1
.endm

.macro H_RTS c
op_\c:
    PULL_RETURN
    add CYC, CYC, #6
    NEXT_JUMP \c
.endm

@ RTI's I counts for the very next poll.
.macro H_RTI c
op_\c:
    PULL
    UNPACK
    PULL
    mov rPC, r0
    PULL
    orr rPC, rPC, r0, lsl #8
    add CYC, CYC, #6
    mov LIM, #INT_MIN
    b next_jump
.endm

@ JSR pushes the address of its own last byte, which it reads after the pushes.
.macro H_JSR c
op_\c:
    FETCH
    mov rF, r0
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    mov r0, rPC, lsr #8
    strb r0, [r2, r1]
    sub r1, r1, #1
    and r1, r1, #0xFF
    strb rPC, [r2, r1]
    sub r1, r1, #1
    strb r1, [RAM, #O_S]
    add CYC, CYC, #6
    mov r2, rPC
    RD
    orr rPC, rF, r0, lsl #8
    NEXT_JUMP \c
.endm

.macro H_JMP c
op_\c:
    FETCH
    mov r2, r0
    FETCH
    orr r2, r2, r0, lsl #8
    add CYC, CYC, #3
    sub r0, rPC, #3
    mov rPC, r2
    cmp r0, r2                  @ a jump to itself waits for an interrupt
    moveq r2, #3
    bleq idle_skip
    NEXT_JUMP \c
.endm

@ The pointer's high byte comes from the same page.
.macro H_JMPI c
op_\c:
    MODE_W AB
    RD
    mov rF, r0
    add r1, r2, #1
    and r1, r1, #0xFF
    bic r2, r2, #0xFF
    orr r2, r2, r1
    add CYC, CYC, #1
    RD
    orr rPC, rF, r0, lsl #8
    b next_jump
.endm

@ BRK skips a padding byte, then is an interrupt with B set.
.macro H_BRK c
op_\c:
    add CYC, CYC, #2
    add rPC, rPC, #1
    mov r2, #0xFE
    mov rF, #0x10
    b push_state
.endm

@ Stores that AND the value with the base address's high byte plus one; when the index carries,
@ that value also replaces the address's high byte. r2 = base address, r0 = value, r1 = index.
.macro H_SHY c
op_\c:
    MODE_W AB
    add CYC, CYC, #1
    mov r0, rY
    mov r1, rX
    b store_high
.endm
.macro H_SHX c
op_\c:
    MODE_W AB
    add CYC, CYC, #1
    mov r0, rX
    mov r1, rY
    b store_high
.endm
.macro H_TAS c
op_\c:
    MODE_W AB
    add CYC, CYC, #1
    and r0, rA, rX
    strb r0, [RAM, #O_S]
    mov r1, rY
    b store_high
.endm
.macro H_SHA c
op_\c:
    MODE_W AB
    add CYC, CYC, #1
    and r0, rA, rX
    mov r1, rY
    b store_high
.endm
.macro H_SHAI c
op_\c:
    FETCH
    ldrb r2, [RAM, r0]
    add r0, r0, #1
    and r0, r0, #0xFF
    ldrb r0, [RAM, r0]
    orr r2, r2, r0, lsl #8
    add CYC, CYC, #6
    and r0, rA, rX
    mov r1, rY
    b store_high
.endm

@ ---- the opcodes ----

    .text
@ Official opcodes: ARM code in IWRAM.
    H_READ 0x05, ZP, ORA
    H_RMW 0x06, ZP, ASL
    H_READ 0x09, IB, ORA
    H_ACC 0x0A, ASL
    H_READ 0x0D, AB, ORA
    H_RMW 0x0E, AB, ASL
    H_BRANCH 0x10, PL
    H_READ 0x11, IY, ORA
    H_READ 0x15, ZX, ORA
    H_IMPLIED 0x18, CLC
    H_READ 0x1D, AX, ORA
    H_JSR 0x20
    H_READ 0x24, ZP, BIT
    H_READ 0x25, ZP, AND
    H_RMW 0x26, ZP, ROL
    H_READ 0x29, IB, AND
    H_ACC 0x2A, ROL
    H_READ 0x2C, AB, BIT
    H_READ 0x2D, AB, AND
    H_RMW 0x2E, AB, ROL
    H_BRANCH 0x30, MI
    H_READ 0x31, IY, AND
    H_READ 0x35, ZX, AND
    H_IMPLIED 0x38, SEC
    H_READ 0x3D, AX, AND
    H_READ 0x45, ZP, EOR
    H_RMW 0x46, ZP, LSR
    H_PHA 0x48
    H_READ 0x49, IB, EOR
    H_ACC 0x4A, LSR
    H_JMP 0x4C
    H_READ 0x4D, AB, EOR
    H_RMW 0x4E, AB, LSR
    H_BRANCH 0x50, VC
    H_READ 0x51, IY, EOR
    H_READ 0x55, ZX, EOR
    H_READ 0x5D, AX, EOR
    H_RTS 0x60
    H_READ 0x65, ZP, ADC
    H_RMW 0x66, ZP, ROR
    H_PLA 0x68
    H_READ 0x69, IB, ADC
    H_ACC 0x6A, ROR
    H_READ 0x6D, AB, ADC
    H_RMW 0x6E, AB, ROR
    H_BRANCH 0x70, VS
    H_READ 0x71, IY, ADC
    H_READ 0x75, ZX, ADC
    H_READ 0x7D, AX, ADC
    H_STORE 0x84, ZP, STY
    H_STORE 0x85, ZP, STA
    H_STORE 0x86, ZP, STX
    H_IMPLIED 0x88, DEY
    H_IMPLIED 0x8A, TXA
    H_STORE 0x8C, AB, STY
    H_STORE 0x8D, AB, STA
    H_STORE 0x8E, AB, STX
    H_BRANCH 0x90, CC
    H_STORE 0x91, WI, STA
    H_STORE 0x94, ZX, STY
    H_STORE 0x95, ZX, STA
    H_IMPLIED 0x98, TYA
    H_STORE 0x99, WY, STA
    H_STORE 0x9D, WX, STA
    H_READ 0xA0, IB, LDY
    H_READ 0xA2, IB, LDX
    H_READ 0xA4, ZP, LDY
    H_READ 0xA5, ZP, LDA
    H_READ 0xA6, ZP, LDX
    H_IMPLIED 0xA8, TAY
    H_READ 0xA9, IB, LDA
    H_IMPLIED 0xAA, TAX
    H_READ 0xAC, AB, LDY
    H_READ 0xAD, AB, LDA
    H_READ 0xAE, AB, LDX
    H_BRANCH 0xB0, CS
    H_READ 0xB1, IY, LDA
    H_READ 0xB4, ZX, LDY
    H_READ 0xB5, ZX, LDA
    H_READ 0xB9, AY, LDA
    H_READ 0xBC, AX, LDY
    H_READ 0xBD, AX, LDA
    H_READ 0xBE, AY, LDX
    H_READ 0xC0, IB, CPY
    H_READ 0xC4, ZP, CPY
    H_READ 0xC5, ZP, CMP
    H_RMW 0xC6, ZP, DEC
    H_IMPLIED 0xC8, INY
    H_READ 0xC9, IB, CMP
    H_IMPLIED 0xCA, DEX
    H_READ 0xCC, AB, CPY
    H_READ 0xCD, AB, CMP
    H_RMW 0xCE, AB, DEC
    H_BRANCH 0xD0, NE
    H_READ 0xD1, IY, CMP
    H_READ 0xD5, ZX, CMP
    H_RMW 0xD6, ZX, DEC
    H_READ 0xDD, AX, CMP
    H_RMW 0xDE, WX, DEC
    H_READ 0xE0, IB, CPX
    H_READ 0xE4, ZP, CPX
    H_READ 0xE5, ZP, SBC
    H_RMW 0xE6, ZP, INC
    H_IMPLIED 0xE8, INX
    H_READ 0xE9, IB, SBC
    H_IMPLIED 0xEA, NOP
    H_READ 0xEC, AB, CPX
    H_READ 0xED, AB, SBC
    H_RMW 0xEE, AB, INC
    H_BRANCH 0xF0, EQ
    H_READ 0xF1, IY, SBC
    H_READ 0xF5, ZX, SBC
    H_RMW 0xF6, ZX, INC
    H_READ 0xFD, AX, SBC
    H_RMW 0xFE, WX, INC

@ Official ones that games run now and then (tables, pointers, stack, NMI returns), and the
@ unofficial ones: out of IWRAM, where the translated code needs the room.
    .section .text_rare, "ax"
    H_PHP 0x08
    H_RMW 0x16, ZX, ASL
    H_READ 0x19, AY, ORA
    H_RMW 0x1E, WX, ASL
    H_PLP 0x28
    H_RMW 0x36, ZX, ROL
    H_READ 0x39, AY, AND
    H_RMW 0x3E, WX, ROL
    H_RTI 0x40
    H_RMW 0x56, ZX, LSR
    H_READ 0x59, AY, EOR
    H_RMW 0x5E, WX, LSR
    H_JMPI 0x6C
    H_RMW 0x76, ZX, ROR
    H_READ 0x79, AY, ADC
    H_RMW 0x7E, WX, ROR
    H_STORE 0x96, ZY, STX
    H_IMPLIED 0x9A, TXS
    H_READ 0xB6, ZY, LDX
    H_IMPLIED 0xB8, CLV
    H_IMPLIED 0xBA, TSX
    H_READ 0xD9, AY, CMP
    H_READ 0xF9, AY, SBC
    H_READ 0x01, IX, ORA
    H_READ 0x21, IX, AND
    H_READ 0x41, IX, EOR
    H_READ 0x61, IX, ADC
    H_STORE 0x81, IX, STA
    H_READ 0xA1, IX, LDA
    H_READ 0xC1, IX, CMP
    H_READ 0xE1, IX, SBC
    H_BRK 0x00
    H_IMPLIED 0x58, CLI
    H_IMPLIED 0x78, SEI
    H_IMPLIED 0xD8, CLD
    H_IMPLIED 0xF8, SED
    H_RMW 0x03, IX, SLO
    H_READ 0x04, ZP, NOPR
    H_RMW 0x07, ZP, SLO
    H_READ 0x0B, IB, ANC
    H_READ 0x0C, AB, NOPR
    H_RMW 0x0F, AB, SLO
    H_RMW 0x13, WI, SLO
    H_READ 0x14, ZX, NOPR
    H_RMW 0x17, ZX, SLO
    H_IMPLIED 0x1A, NOP
    H_RMW 0x1B, WY, SLO
    H_READ 0x1C, AX, NOPR
    H_RMW 0x1F, WX, SLO
    H_RMW 0x23, IX, RLA
    H_RMW 0x27, ZP, RLA
    H_READ 0x2B, IB, ANC
    H_RMW 0x2F, AB, RLA
    H_RMW 0x33, WI, RLA
    H_READ 0x34, ZX, NOPR
    H_RMW 0x37, ZX, RLA
    H_IMPLIED 0x3A, NOP
    H_RMW 0x3B, WY, RLA
    H_READ 0x3C, AX, NOPR
    H_RMW 0x3F, WX, RLA
    H_RMW 0x43, IX, SRE
    H_READ 0x44, ZP, NOPR
    H_RMW 0x47, ZP, SRE
    H_READ 0x4B, IB, ALR
    H_RMW 0x4F, AB, SRE
    H_RMW 0x53, WI, SRE
    H_READ 0x54, ZX, NOPR
    H_RMW 0x57, ZX, SRE
    H_IMPLIED 0x5A, NOP
    H_RMW 0x5B, WY, SRE
    H_READ 0x5C, AX, NOPR
    H_RMW 0x5F, WX, SRE
    H_RMW 0x63, IX, RRA
    H_READ 0x64, ZP, NOPR
    H_RMW 0x67, ZP, RRA
    H_READ 0x6B, IB, ARR
    H_RMW 0x6F, AB, RRA
    H_RMW 0x73, WI, RRA
    H_READ 0x74, ZX, NOPR
    H_RMW 0x77, ZX, RRA
    H_IMPLIED 0x7A, NOP
    H_RMW 0x7B, WY, RRA
    H_READ 0x7C, AX, NOPR
    H_RMW 0x7F, WX, RRA
    H_READ 0x80, IB, NOPR
    H_READ 0x82, IB, NOPR
    H_STORE 0x83, IX, SAX
    H_STORE 0x87, ZP, SAX
    H_READ 0x89, IB, NOPR
    H_READ 0x8B, IB, XAA
    H_STORE 0x8F, AB, SAX
    H_SHAI 0x93
    H_STORE 0x97, ZY, SAX
    H_TAS 0x9B
    H_SHY 0x9C
    H_SHX 0x9E
    H_SHA 0x9F
    H_READ 0xA3, IX, LAX
    H_READ 0xA7, ZP, LAX
    H_READ 0xAB, IB, LXA
    H_READ 0xAF, AB, LAX
    H_READ 0xB3, IY, LAX
    H_READ 0xB7, ZY, LAX
    H_READ 0xBB, AY, LAS
    H_READ 0xBF, AY, LAX
    H_READ 0xC2, IB, NOPR
    H_RMW 0xC3, IX, DCP
    H_RMW 0xC7, ZP, DCP
    H_READ 0xCB, IB, AXS
    H_RMW 0xCF, AB, DCP
    H_RMW 0xD3, WI, DCP
    H_READ 0xD4, ZX, NOPR
    H_RMW 0xD7, ZX, DCP
    H_IMPLIED 0xDA, NOP
    H_RMW 0xDB, WY, DCP
    H_READ 0xDC, AX, NOPR
    H_RMW 0xDF, WX, DCP
    H_READ 0xE2, IB, NOPR
    H_RMW 0xE3, IX, ISC
    H_RMW 0xE7, ZP, ISC
    H_READ 0xEB, IB, SBC
    H_RMW 0xEF, AB, ISC
    H_RMW 0xF3, WI, ISC
    H_READ 0xF4, ZX, NOPR
    H_RMW 0xF7, ZX, ISC
    H_IMPLIED 0xFA, NOP
    H_RMW 0xFB, WY, ISC
    H_READ 0xFC, AX, NOPR
    H_RMW 0xFF, WX, ISC
    .text


@ Bench builds: calls a bus function (r0, r1 its arguments) and adds the GBA cycles it took.
  .ifdef NES_PROFILE
    .equ O_PROFILE_INSTRUCTIONS, -588
    .equ O_PROFILE_BUS, -584
.macro PROFILE_CALL function
    push {r0, r1, r4, lr}
    bl nes_profile_clock
    mov r4, r0
    pop {r0, r1}
    bl \function
    push {r0, r1}
    bl nes_profile_clock
    ldr r12, =nes_core_ram
    ldr r1, [r12, #O_PROFILE_BUS]
    add r1, r1, r0
    sub r1, r1, r4
    str r1, [r12, #O_PROFILE_BUS]
    pop {r0, r1, r4, lr}
.endm
  .endif

@ ---- cpu_run -------------------------------------------------------------------------------

    .text
    .align 2
    .global cpu_run
    .type cpu_run, %function
cpu_run:
    push {r4-r11, lr}
    ldr RAM, =nes_core_ram
    ldrb r0, [RAM, #O_JAMMED]
    cmp r0, #0
    bne stop_jammed
    ldrb rA, [RAM, #O_A]
    ldrb rX, [RAM, #O_X]
    ldrb rY, [RAM, #O_Y]
    ldrb rPC, [RAM, #O_PCL]
    ldrb r0, [RAM, #O_PCH]
    orr rPC, rPC, r0, lsl #8
    ldr CYC, [RAM, #O_CYCLES]
    ldrb r0, [RAM, #O_P]
    UNPACK
    ldrb r0, [RAM, #O_INHIBIT]   @ the first poll uses the I the last run left
    strb r0, [RAM, #O_LAG]
    mov r0, #1
    strb r0, [RAM, #O_LAG_VALID]
    ldrb r0, [RAM, #O_EARLY_POLL]
    strb r0, [RAM, #O_EARLY]
    mov r0, #0
    strb r0, [RAM, #O_IO]
    ldr r0, =nes_frame_count    @ a new frame: the idle loop seen last counted other cycles
    ldr r0, [r0]
    ldr r1, [RAM, #O_IDLE_FRAME]
    cmp r0, r1
    strne r0, [RAM, #O_IDLE_FRAME]
    mvnne r0, #0
    strne r0, [RAM, #O_IDLE_PC]
    strne r0, [RAM, #O_LOOP_START]
    mov LIM, #INT_MIN
    b next_jump

@ After the slow check: as below, but only a block that is there already may run. Where a
@ program goes on after an interrupt, a stop or a register access is no place to start one.
execute_known:
    COUNT_INSTRUCTION
    mvn r1, rPC, lsr #11
    ldr rF, [RAM, r1, lsl #2]
    ldr r0, [RAM, #O_TR_RESUME] @ but after an instruction that a block left to the
    cmp r0, rPC                 @ interpreter, the code goes on as it always does there
    beq lookup
    FIND_BLOCK dispatch_checked
    b dispatch_checked

@ After a jump, or whatever may have used rF or changed the banks: the region is looked up.
    .global next_jump, branch_taken, idle_reads, lengths
next_jump:
    cmp CYC, LIM
    bge boundary
execute:
    COUNT_INSTRUCTION
    mvn r1, rPC, lsr #11
    ldr rF, [RAM, r1, lsl #2]
    b lookup
@ After an instruction that went on in order: rF holds. The last three bytes of a region start
@ instructions that may run into the next one: those take the careful way.
next:
    cmp CYC, LIM
    bge boundary
    COUNT_INSTRUCTION
    mov r1, rPC, lsl #21
    cmn r1, #3 << 21
    bhs careful
dispatch:
    ldrb r0, [rF, rPC]
    add rPC, rPC, #1
    add r1, RAM, #OPCODE_TABLE
    ldr pc, [r1, r0, lsl #2]

@ An instruction that starts in the last three bytes of its region. When the next region's
@ memory follows on from this one's (PRG within a bank, or banks in order), rF serves both;
@ otherwise careful_copy reads its bytes into O_SCRATCH.
careful:
    bic rPC, rPC, #0x10000      @ an instruction after $FFFF goes on from $0000
    mvn r1, rPC, lsr #11
    ldr rF, [RAM, r1, lsl #2]
    sub r1, r1, #1
    ldr r1, [RAM, r1, lsl #2]   @ the next region's entry
    cmp r1, rF
    beq dispatch
    b careful_copy

@ ---- translated code -----------------------------------------------------------------------

@ PRG code that runs often is turned into ARM code (translate.c), a block from each address
@ where the interpreter starts anew after a jump, a taken branch or an interrupt (the slow check
@ only runs blocks that are there already: see execute_known). Each such address has a slot,
@ keyed by where its bytes are and the window they are seen through; the slot counts visits and
@ at the tr_hot-th gets its block. A block runs only when all of it ends before LIM, reads and
@ writes nothing but RAM and PRG, and leaves for the interpreter at anything else. rF and rPC
@ are set here, CYC < LIM.
lookup:
    FIND_BLOCK tr_first_visit
    ldr r1, =tr_hot             @ in IWRAM
    ldr r1, [r1]
    add r0, r0, #1
    cmp r0, r1
    strlo r0, [r2, #4]
    bne dispatch_checked        @ still counting, or nothing to translate here
    mov r0, rPC
    mov r1, rF
    bl tr_translate             @ (pc, fetch entry, slot): the block, or 0
    ldr RAM, =nes_core_ram
    mvn r1, rPC, lsr #11
    ldr rF, [RAM, r1, lsl #2]
    cmp r0, #0
    movne pc, r0
    b dispatch_checked
tr_first_visit:
    str r0, [r2]
    mov r0, #1
    str r0, [r2, #4]
@ The instruction at rPC, interpreted; one in a region's last three bytes takes the careful way.
dispatch_checked:
    mov r1, rPC, lsl #21
    cmn r1, #3 << 21
    bhs careful
    b dispatch

@ Where blocks leave for the interpreter, from a `bl` followed by a word: an address in the low
@ half, in the high half the cycles still to add (or a branch's offset, or a return address).
@ A block ends before an instruction that the interpreter must do, which may be one whose
@ access turns out to reach past RAM and PRG (tr_interp); LIM goes to INT_MIN so that the slow
@ check after that instruction looks for a block again. rF holds: blocks stay in their region.
    .global tr_interp, tr_leave, tr_branch_out, tr_call, tr_return, tr_adc, tr_sbc, dispatch_checked
    .global tr_recheck, tr_store_cart, rd_slow, wr_slow
tr_interp:
    EXIT_WORD
    add CYC, CYC, r0, lsr #16
    mov LIM, #INT_MIN
    ldrb r0, [rF, rPC]
    ldr r1, =lengths
    ldrb r1, [r1, r0]
    add r1, rPC, r1
    str r1, [RAM, #O_TR_RESUME]
    b dispatch_checked

@ After a block's access through the C bus (rd_slow, wr_slow), which may have changed what LIM
@ stands for: what the slow check works out, without taking anything. The word after the `bl`
@ holds the next instruction's address and, in the high half, the most cycles the block takes.
@ Returns past the word when nothing is due, the block's region still shows the same bank and
@ all of the block ends before the new LIM; else leaves for the slow check at that address.
@ O_FLAGS is clear in a block: it runs only after a slow check and before anything that sets them.
tr_recheck:
    ldr r0, [lr]
    mov r1, r0, lsl #16
    mvn r1, r1, lsr #27
    ldr r1, [RAM, r1, lsl #2]   @ a mapper write may have switched the block's own bank
    cmp r1, rF
    bne tr_after_bus
    ldr LIM, [RAM, #O_STOP_AT]  @ a stop or an NMI that is due makes LIM <= CYC
    ldr r2, [RAM, #O_NMI_AT]
    mvn r1, #INT_MIN
    cmp r2, r1
    addne r2, r2, #1
    cmpne r2, LIM
    movlt LIM, r2
    ldrb r1, [RAM, #O_IRQ]
    cmp r1, #0
    beq 1f
    ldrb r1, [RAM, #O_P]
    tst r1, #0x04
    beq tr_after_bus            @ an IRQ waits and I is clear
1:  add r1, CYC, r0, lsr #16    @ r0 still holds the word
    cmp r1, LIM
    addlt pc, lr, #4
tr_after_bus:
    EXIT_WORD
    str rPC, [RAM, #O_TR_RESUME]
    mov LIM, #INT_MIN
    b next

@ A block's write by index or pointer whose address (r2) is not in RAM, r0 = the value: into
@ cartridge RAM when that takes writes, and back past the word after the `bl`; else the
@ interpreter makes the write (the word as for tr_interp).
tr_store_cart:
    sub r1, r2, #0x6000
    cmp r1, #0x2000
    bhs tr_interp
    ldr r1, [RAM, #O_PRG_RAM_WRITE]
    cmp r1, #0
    beq tr_interp
    strb r0, [r1, r2]
    add pc, lr, #4

@ On at the address, which another block may start at.
tr_leave:
    EXIT_WORD
    add CYC, CYC, r0, lsr #16
    b next_jump

@ A taken branch to outside the block: the interpreter's way, which looks for polling loops.
@ The address is the one after the branch.
tr_branch_out:
    EXIT_WORD
    mov r0, r0, lsr #16
    b branch_taken

@ JSR (its cycles added): the return address in the high half, the target in the low one.
tr_call:
    ldr r0, [lr]
    ldrb r1, [RAM, #O_S]
    add r2, RAM, #0x100
    mov rPC, r0, lsr #24
    strb rPC, [r2, r1]
    sub r1, r1, #1
    and r1, r1, #0xFF
    mov rPC, r0, lsr #16
    strb rPC, [r2, r1]
    sub r1, r1, #1
    strb r1, [RAM, #O_S]
    mov rPC, r0, lsl #16
    mov rPC, rPC, lsr #16
    b next_jump

@ RTS (its cycles added).
tr_return:
    PULL_RETURN
    b next_jump

@ ADC and SBC for blocks: r0 = the operand, as OP_ADC and OP_SBC. Uses r1.
tr_sbc:
    eor r0, r0, #0xFF
tr_adc:
    ADD_CORE r0
    bx lr
    .ltorg

@ The slow check before an instruction: what the C loop does, then the next limit.
boundary:
    ldr r0, [RAM, #O_STOP_AT]
    cmp CYC, r0
    bge stop
    ldrb r1, [RAM, #O_EARLY]
    ldr r2, [RAM, #O_NMI_AT]
    sub r1, CYC, r1
    cmp r2, r1
    blt take_nmi
    ldrb r1, [RAM, #O_IRQ]
    cmp r1, #0
    beq 2f
    ldrb r3, [RAM, #O_LAG_VALID]
    cmp r3, #0
    ldrbne r3, [RAM, #O_LAG]
    ldrbeq r3, [RAM, #O_P]
    tst r3, #0x04
    beq take_irq
2:  mov LIM, r0
    mvn r3, #INT_MIN
    cmp r2, r3
    beq 3f
    add r2, r2, #1
    cmp r2, LIM
    movlt LIM, r2
3:  cmp r1, #0
    beq 4f
    ldrb r3, [RAM, #O_P]
    tst r3, #0x04
    moveq LIM, #INT_MIN         @ an IRQ waits and I is clear: look before every instruction
4:  mov r3, #0
    str r3, [RAM, #O_FLAGS]
    b execute_known

take_nmi:
    mov r2, #0xFA
    b interrupt
take_irq:
    mov r2, #0xFE
interrupt:
    add CYC, CYC, #2            @ two reads at PC, thrown away
    mov rF, #0
@ Pushes PC and P (with B from rF), sets I, jumps through the vector at $FF00 | r2. The
@ handler's first instruction always runs.
push_state:
    mvn r1, #0                  @ a polling loop's next round is no repeat
    str r1, [RAM, #O_LOOP_START]
    ldrb r1, [RAM, #O_S]
    add r0, RAM, #0x100
    add CYC, CYC, #1
    mov lr, rPC, lsr #8
    strb lr, [r0, r1]
    sub r1, r1, #1
    and r1, r1, #0xFF
    add CYC, CYC, #1
    strb rPC, [r0, r1]
    sub r1, r1, #1
    and r1, r1, #0xFF
    ldr lr, [RAM, #O_NMI_AT]    @ an NMI that arrives by now takes over the vector
    cmp lr, CYC
    movle r2, #0xFA
    mvnle lr, #INT_MIN
    strle lr, [RAM, #O_NMI_AT]
    add CYC, CYC, #1
    PACK
    orr r0, r0, rF
    add lr, RAM, #0x100
    strb r0, [lr, r1]
    sub r1, r1, #1
    strb r1, [RAM, #O_S]
    ldrb r0, [RAM, #O_P]
    orr r0, r0, #0x04
    strb r0, [RAM, #O_P]
    orr r2, r2, #0xFF00
    add CYC, CYC, #1
    RD
    mov rF, r0
    add r2, r2, #1
    add CYC, CYC, #1
    RD
    orr rPC, rF, r0, lsl #8
    mov r0, #0
    str r0, [RAM, #O_FLAGS]
    b execute

branch_taken:                   @ r0 = offset
    mov r0, r0, lsl #24
    add r1, rPC, r0, asr #24    @ past $FFFF as rPC is, so that rF still serves in the page
    add CYC, CYC, #1
    eor r2, r1, rPC
    tst r2, #0xFF00
    bne branch_to_page
    cmp r0, #0
    bmi branch_back
    mov rPC, r1
branch_in_page:                 @ rF still holds: the same page
    cmp CYC, LIM
    movge r0, #1
    strbge r0, [RAM, #O_EARLY]
    bge boundary
    b lookup
branch_back:
    sub r0, rPC, r1             @ 4 or 5: back to a 2- or 3-byte instruction right before
    mov rPC, r1
    sub r0, r0, #4
    cmp r0, #1
    bls idle_branch
    cmp r0, #14
    bls loop_branch
    b branch_in_page
branch_to_page:
    mov r1, r1, lsl #16
    mov rPC, r1, lsr #16
    add CYC, CYC, #1
    b next_jump
branch_polls_early:             @ from the loop paths, which use rF
    cmp CYC, LIM
    movge r0, #1
    strbge r0, [RAM, #O_EARLY]
    b next_jump

@ A loop of one read and this branch back to it, which reads RAM: nothing but an interrupt or
@ the end of the run can change what it does, and neither comes before LIM. The iterations that
@ end before LIM all leave the same state, so they are counted rather than run. Only when this
@ branch came back to the loop one iteration ago: then nothing ran in between but the read
@ (no interrupt, no jump to the branch), and the flags it set came from the memory as it is.
idle_branch:                    @ r0 = 0 after a zero page read, 1 after an absolute one
    ldrb r2, [RAM, #O_IO]       @ rF is no region pointer after io_fetch or careful_copy
    cmp r2, #0
    bne branch_polls_early
    ldrb r2, [rF, rPC]
    ldr r1, =idle_reads
    ldrb r2, [r1, r2]           @ cycles of the read, 0 when it is no pure read
    add r0, r0, #3
    cmp r2, r0
    bne branch_polls_early
    mov lr, #0                  @ 1 when the loop reads $2002
    cmp r2, #4                  @ absolute: RAM ($0000-$1FFF) or $2002
    bne 1f
    add r1, rPC, #2
    ldrb r1, [rF, r1]
    cmp r1, #0x1F
    bls 1f
    cmp r1, #0x20
    bne branch_polls_early
    add r1, rPC, #1
    ldrb r1, [rF, r1]
    cmp r1, #0x02
    bne branch_polls_early
    mov lr, #1
1:  add r2, r2, #3              @ cycles an iteration
    ldr r0, [RAM, #O_IDLE_PC]
    ldr r1, [RAM, #O_IDLE_CYCLE]
    str rPC, [RAM, #O_IDLE_PC]
    str CYC, [RAM, #O_IDLE_CYCLE]
    cmp r0, rPC
    addeq r1, r1, r2
    cmpeq r1, CYC
    bne branch_polls_early
    cmp lr, #0
    bne poll_2002
    bl idle_skip
    str CYC, [RAM, #O_IDLE_CYCLE] @ the skipped iterations came back here as well
    b branch_polls_early

@ The same for a loop that reads $2002 (7 cycles an iteration, the read in its 4th): it goes
@ round unchanged while $2002 reads as it did last time (in io_latch), which holds up to the next
@ dot where a flag may change (a sprite flag's dot, the VBlank flag's rise or end, the PPU's
@ next step).
poll_2002:
    ldr r3, =nes
    ldr r3, [r3]                @ nes.dot_base
    add r0, CYC, #4
    add r0, r0, r0, lsl #1
    add r0, r0, r3              @ the next read's dot
    ldr r1, =nes_next_step_dot
    ldr lr, [r1]                @ lr: the first dot from which $2002 may read otherwise
    cmp r0, lr
    bge branch_polls_early
    ldr r1, =VBLANK_SET_DOT - 1
    sub r2, r0, r1
    cmp r2, #2
    bls branch_polls_early      @ reads around the VBlank flag's rise are C's
    cmp r0, r1
    bge 2f
    cmp r1, lr
    movlt lr, r1
2:  ldr r3, =nes_ppu
    ldrb r1, [r3, #PPU_IO_LATCH]
    and r2, r1, #0x1F           @ r2: what the next read gives
    ldr r1, =VBLANK_CLEAR_DOT
    cmp r0, r1
    bge 5f
    cmp r1, lr
    movlt lr, r1
    ldr r1, [r3, #PPU_SPRITE0_HIT_DOT]
    cmp r0, r1
    orrge r2, r2, #0x40
    cmplt r1, lr
    movlt lr, r1
    ldr r1, [r3, #PPU_OVERFLOW_DOT]
    cmp r0, r1
    orrge r2, r2, #0x20
    cmplt r1, lr
    movlt lr, r1
    ldr r1, =VBLANK_SET_DOT
    cmp r0, r1
    blt 5f
    ldrb r1, [r3, #PPU_VBLANK_READ]
    cmp r1, #0
    ldrbeq r1, [r3, #PPU_VBLANK_SUPPRESSED]
    cmpeq r1, #0
    orreq r2, r2, #0x80
5:  ldrb r1, [r3, #PPU_IO_LATCH]
    cmp r1, r2
    bne branch_polls_early      @ it reads something new: the loop moves on
    ldr r3, =nes
    ldr r3, [r3]
    sub r0, lr, #1
    sub r0, r0, r3              @ the last dot before lr, less dot_base
    ldr r1, =0x17FFF
    cmp r0, r1
    movgt r0, r1
    ldr r1, =43691
    mul r3, r0, r1
    mov r3, r3, lsr #17         @ its cycle (exact below 98,304)
    add r0, r3, #4              @ the read of the last iteration counted comes by then
    cmp r0, LIM
    movgt r0, LIM
    mov r2, #7
    bl idle_skip_until
    str CYC, [RAM, #O_IDLE_CYCLE]
    b branch_polls_early

@ A longer loop back to a read of RAM or $2002 (a polling loop, perhaps): once it has gone round
@ twice in the same number of cycles, cpu_loop_skip (cpu_loops.c) looks at it, and counts the
@ rounds that would repeat the last one.
loop_branch:                    @ rPC = the loop's start
    ldrb r0, [RAM, #O_IO]
    cmp r0, #0
    bne branch_polls_early
    ldrb r2, [rF, rPC]
    ldr r1, =idle_reads
    ldrb r2, [r1, r2]
    cmp r2, #0
    beq branch_polls_early
    ldr r0, [RAM, #O_LOOP_START]
    ldr r1, [RAM, #O_LOOP_CYCLE]
    ldr r2, [RAM, #O_LOOP_PERIOD]
    str rPC, [RAM, #O_LOOP_START]
    str CYC, [RAM, #O_LOOP_CYCLE]
    sub r1, CYC, r1
    str r1, [RAM, #O_LOOP_PERIOD]
    cmp r0, rPC
    cmpeq r1, r2
    bne branch_polls_early
    ldr r0, [RAM, #O_LOOP_REJECTED]
    cmp r0, rPC
    beq branch_polls_early
    str CYC, [RAM, #O_CYCLES]
    mov r0, rPC
    mov r2, LIM
    bl cpu_loop_skip            @ (start, period, limit): cycles to count, or -1
    ldr RAM, =nes_core_ram
    mov LIM, #INT_MIN           @ it took the PPU's steps
    cmp r0, #0
    strlt rPC, [RAM, #O_LOOP_REJECTED]
    addgt CYC, CYC, r0
    strgt CYC, [RAM, #O_LOOP_CYCLE]
    mvn r1, rPC, lsr #11
    ldr rF, [RAM, r1, lsl #2]
    b branch_polls_early

@ Adds to CYC the cycles of the whole loop iterations (r2 cycles each) that end before LIM, or
@ before r0 (idle_skip_until).
idle_skip:
    mov r0, LIM
idle_skip_until:
    cmp CYC, r0
    bxge lr
    sub r0, r0, CYC
    sub r0, r0, #1
    cmp r0, #0x10000
    movhs r0, #0xFF00
    ldr r1, =(65536 + 2) / 3
    cmp r2, #6
    ldreq r1, =(65536 + 5) / 6
    cmp r2, #7
    ldreq r1, =(65536 + 6) / 7
    mul r3, r0, r1
    mov r3, r3, lsr #16         @ n / P, or one more
    mul r1, r3, r2
    cmp r1, r0
    subhi r1, r1, r2
    add CYC, CYC, r1
    mvn r1, rPC, lsr #11        @ rF was used for the division
    ldr rF, [RAM, r1, lsl #2]
    bx lr

@ r2 = base address, r1 = index, r0 = value; CYC counts up to the write.
store_high:
    mov lr, r2, lsr #8
    add lr, lr, #1
    and r0, r0, lr
    and lr, r2, #0xFF
    add lr, lr, r1
    cmp lr, #0xFF
    addls r2, r2, r1
    andhi lr, lr, #0xFF
    orrhi r2, lr, r0, lsl #8
    WR
    b next_jump

@ CLI, SEI, PLP: r1 = I and D before; the next poll sees that I. Keeps r1.
lag_i:
    and r0, r1, #0x04
    strb r0, [RAM, #O_LAG]
    mov r0, #1
    strb r0, [RAM, #O_LAG_VALID]
    mov LIM, #INT_MIN
    bx lr

stop:
    strb rA, [RAM, #O_A]
    strb rX, [RAM, #O_X]
    strb rY, [RAM, #O_Y]
    strb rPC, [RAM, #O_PCL]
    mov r0, rPC, lsr #8
    strb r0, [RAM, #O_PCH]
    str CYC, [RAM, #O_CYCLES]
    ldrb r1, [RAM, #O_LAG_VALID]
    cmp r1, #0
    ldrbne r1, [RAM, #O_LAG]
    ldrbeq r1, [RAM, #O_P]
    andeq r1, r1, #0x04
    strb r1, [RAM, #O_INHIBIT]
    ldrb r1, [RAM, #O_EARLY]
    strb r1, [RAM, #O_EARLY_POLL]
    PACK
    strb r0, [RAM, #O_P]
    ldrb r0, [RAM, #O_JAMMED]
    cmp r0, #0
    popeq {r4-r11, pc}
stop_jammed:                    @ a halted CPU: only the cycles go on
    ldr r0, [RAM, #O_CYCLES]
    ldr r1, [RAM, #O_STOP_AT]
    cmp r0, r1
    strlt r1, [RAM, #O_CYCLES]
    pop {r4-r11, pc}

@ ---- slow bus paths ------------------------------------------------------------------------

rd_slow:                        @ r2 = address
    and r0, r2, #0xE000
    cmp r0, #0x2000
    andeq r0, r2, #7
    cmpeq r0, #2
    beq status_read
    mov r0, r2
@ r0 = the byte at address r0 through nes_read, CYC being the access's cycle. Keeps r1-r3.
bus_read:
    push {r1-r3, lr}
    str CYC, [RAM, #O_CYCLES]
    mov r0, r0, lsl #16
    mov r0, r0, lsr #16
  .ifdef NES_PROFILE
    PROFILE_CALL nes_read
  .else
    bl nes_read
  .endif
    ldr RAM, =nes_core_ram
    ldr CYC, [RAM, #O_CYCLES]   @ the bus may have moved stop_at, the NMI or the IRQ line
    mov LIM, #INT_MIN
    pop {r1-r3, pc}

@ $2002, as ppu_read_register reads it, without the way through C: the flags from their dots,
@ the read clearing the VBlank flag and the write toggle. Only the reads around the VBlank
@ flag's rise, which cancel it or its NMI, go to C. r2 = address; keeps r2 and r3.
    .equ PPU_WRITE_TOGGLE, 9
    .equ PPU_IO_LATCH, 11
    .equ PPU_VBLANK_READ, 12
    .equ PPU_VBLANK_SUPPRESSED, 13
    .equ PPU_SPRITE0_HIT_DOT, 20
    .equ PPU_OVERFLOW_DOT, 24
    .equ VBLANK_SET_DOT, 241 * 341 + 1
    .equ VBLANK_CLEAR_DOT, 261 * 341 + 1
status_read:
    push {r2, r3, lr}
    ldr r3, =nes_next_step_dot
    ldr r2, =nes                @ nes.dot_base
    ldr r3, [r3]
    ldr r2, [r2]
    add r1, CYC, CYC, lsl #1
    add r1, r1, r2              @ the read's dot
    cmp r1, r3
    blt 1f
    str CYC, [RAM, #O_CYCLES]   @ the PPU's steps up to here first
    push {r1}
  .ifdef NES_PROFILE
    PROFILE_CALL nes_catch_up
  .else
    bl nes_catch_up
  .endif
    pop {r1}
    ldr RAM, =nes_core_ram
    mov LIM, #INT_MIN           @ the MMC3 may have raised its IRQ
1:  ldr r0, =VBLANK_SET_DOT - 1
    sub r0, r1, r0
    cmp r0, #2
    bls 3f
    ldr r3, =nes_ppu
    ldrb r0, [r3, #PPU_IO_LATCH]
    and r0, r0, #0x1F
    ldr r2, =VBLANK_CLEAR_DOT
    cmp r1, r2
    bge 2f
    ldr r2, [r3, #PPU_SPRITE0_HIT_DOT]
    cmp r1, r2
    orrge r0, r0, #0x40
    ldr r2, [r3, #PPU_OVERFLOW_DOT]
    cmp r1, r2
    orrge r0, r0, #0x20
    ldr r2, =VBLANK_SET_DOT
    cmp r1, r2
    blt 2f
    ldrb r2, [r3, #PPU_VBLANK_READ]
    ldrb lr, [r3, #PPU_VBLANK_SUPPRESSED]
    orrs r2, r2, lr
    orreq r0, r0, #0x80
    moveq r2, #1
    strbeq r2, [r3, #PPU_VBLANK_READ]
2:  mov r2, #0
    strb r2, [r3, #PPU_WRITE_TOGGLE]
    strb r0, [r3, #PPU_IO_LATCH]
    pop {r2, r3, pc}
3:  pop {r2, r3, lr}
    mov r0, r2
    b bus_read

@ Writes r0 to address r2 through nes_write. Keeps r0, r2, r3. A write to the mapper may have
@ switched PRG banks or cartridge RAM: the tables follow.
wr_slow:
    push {r0, r2, r3, lr}
    str CYC, [RAM, #O_CYCLES]
    and r1, r0, #0xFF
    mov r0, r2, lsl #16
    mov r0, r0, lsr #16
  .ifdef NES_PROFILE
    PROFILE_CALL nes_write
  .else
    bl nes_write
  .endif
    ldr r2, [sp, #4]
    tst r2, #0x8000
    blne map_cartridge_banks
    ldr RAM, =nes_core_ram
    ldr CYC, [RAM, #O_CYCLES]   @ OAM DMA takes cycles
    mov LIM, #INT_MIN
    pop {r0, r2, r3, pc}
    .ltorg

@ Fills both tables from nes_memory: 64 regions of 2 KiB (the upper 32 stand for addresses that
@ ran past $FFFF). An entry is the host address of the region's 6502 address 0, so a byte is
@ entry[address]; the read table has 0 where nes_read must answer.
    .global cpu_map_banks
    .type cpu_map_banks, %function
cpu_map_banks:
    mov r3, #0                  @ region
    b 5f
@ The same from $6000 on, all that a mapper write changes; run often, so it sits in IWRAM. Most
@ mapper writes (the MMC1's serial bits, CHR banks, IRQ registers) leave the PRG windows and
@ cartridge RAM as they were: then the tables hold already.
map_cartridge_banks:
    mov r3, #12
5:  push {r4-r7, lr}
    ldr r5, =nes_memory
    ldr r7, =banks_mapped
    ldmia r5, {r0-r2, r4}       @ nes_memory.prg[0..3]
    ldrh r6, [r5, #68]          @ nes_memory.prg_ram_enabled, prg_ram_writable
    cmp r3, #0
    beq 6f
    ldr lr, [r7]
    cmp r0, lr
    ldreq lr, [r7, #4]
    cmpeq r1, lr
    ldreq lr, [r7, #8]
    cmpeq r2, lr
    ldreq lr, [r7, #12]
    cmpeq r4, lr
    ldrheq lr, [r7, #16]
    cmpeq r6, lr
    popeq {r4-r7, pc}
6:  stmia r7, {r0-r2, r4}
    strh r6, [r7, #16]
    ldr r12, =nes_core_ram
    ldr r4, =trap_block
1:  cmp r3, #4
    movlo r0, r12               @ RAM, mirrored
    movlo r1, r12
    blo 2f
    cmp r3, #12
    blo 3f
    cmp r3, #16
    bhs 4f
    ldrb r0, [r5, #68]          @ nes_memory.prg_ram_enabled
    cmp r0, #0
    beq 3f
    ldr r0, =nes_prg_ram
    ldr r0, [r0]
    sub r0, r0, #0x6000
    add r0, r0, r3, lsl #11
    mov r1, r0
    b 2f
3:  mov r0, r4                  @ no memory: only nes_read can answer
    mov r1, #0
    b 2f
4:  sub r0, r3, #16
    mov r0, r0, lsr #2
    ldr r0, [r5, r0, lsl #2]    @ nes_memory.prg[window]
    and r1, r3, #3
    add r0, r0, r1, lsl #11
    mov r1, r0
2:  sub r0, r0, r3, lsl #11     @ minus the region's address
    cmp r1, #0
    subne r1, r1, r3, lsl #11
    mvn r2, r3
    str r0, [r12, r2, lsl #2]   @ fetch table
    sub r2, r2, #64
    str r1, [r12, r2, lsl #2]   @ read table
    sub r0, r0, #0x10000
    cmp r1, #0
    subne r1, r1, #0x10000
    sub r2, r2, #32
    str r1, [r12, r2, lsl #2]
    add r2, r2, #64
    str r0, [r12, r2, lsl #2]
    add r3, r3, #1
    cmp r3, #32
    blo 1b
    ldr r1, =0x0101             @ enabled and writable: translated code writes it directly
    cmp r6, r1
    ldreq r0, =nes_prg_ram
    ldreq r0, [r0]
    subeq r0, r0, #0x6000
    movne r0, #0
    str r0, [r12, #O_PRG_RAM_WRITE]
    pop {r4-r7, pc}
    .ltorg

@ ---- rarely run: halts, code outside RAM and PRG, power and reset ----------------------------

    .section .text_rare, "ax"
    .align 2

@ The twelve halting opcodes, and the fetch table's stand-in for regions that are no memory
@ ($2000-$5FFF, cartridge RAM switched off), which reads as $02.
op_kil:
    ldrb r1, [RAM, #O_IO]       @ io_fetch read this opcode: a real halt
    cmp r1, #0
    bne 1f
    sub r2, rPC, #1
    mvn r1, r2, lsr #11
    sub r1, r1, #64
    ldr r1, [RAM, r1, lsl #2]
    cmp r1, #0
    beq io_fetch
1:  mov r0, #1
    strb r0, [RAM, #O_JAMMED]
    sub rPC, rPC, #1
    add CYC, CYC, #1
    b stop

@ An instruction at an address that only nes_read can read: its opcode and operands come from
@ the bus at their cycles (2 and 3; JSR reads its last byte itself), into O_SCRATCH.
io_fetch:
    sub rPC, rPC, #1
    add CYC, CYC, #1
    mov r0, rPC
    bl bus_read
    strb r0, [RAM, #O_SCRATCH]
    ldr r1, =lengths
    ldrb r2, [r1, r0]
    cmp r2, #2
    blo 1f
    add CYC, CYC, #1
    add r0, rPC, #1
    bl bus_read
    strb r0, [RAM, #O_SCRATCH + 1]
    cmp r2, #3
    blo 1f
    add CYC, CYC, #1
    add r0, rPC, #2
    bl bus_read
    strb r0, [RAM, #O_SCRATCH + 2]
1:  sub CYC, CYC, r2
    sub rF, RAM, #-O_SCRATCH
    sub rF, rF, rPC
    mov r0, #1
    strb r0, [RAM, #O_IO]
    mov LIM, #INT_MIN
    ldrb r0, [RAM, #O_SCRATCH]
    add rPC, rPC, #1
    add r1, RAM, #OPCODE_TABLE
    ldr pc, [r1, r0, lsl #2]

@ The bytes of an instruction that may run from this region into the next, whose memory does not
@ follow on: into O_SCRATCH, those in a next region that only nes_read can read at their
@ cycles (2 and 3). rF points there for this instruction; the next one looks its region up again
@ (the slow check, which ends O_IO). rF = this region's entry, r1 = the next one's.
careful_copy:
    mvn r0, rPC, lsr #11
    sub r0, r0, #64
    ldr r0, [RAM, r0, lsl #2]
    cmp r0, #0
    beq dispatch                @ no memory here: io_fetch reads it all from the bus
    push {r4, r5}
    mvn r5, rPC, lsr #11
    sub r5, r5, #65
    ldr r5, [RAM, r5, lsl #2]   @ r5: the next region's read entry, 0 for the bus
    ldrb r0, [rF, rPC]
    strb r0, [RAM, #O_SCRATCH]
    ldr r4, =lengths
    ldrb r4, [r4, r0]           @ r4: the bytes to read
    mov r2, #1
1:  cmp r2, r4
    bhs 3f
    add r0, rPC, r2
    eor lr, r0, rPC
    tst lr, #0x800
    ldrbeq r0, [rF, r0]         @ still in this region
    beq 2f
    cmp r5, #0
    ldrbne r0, [r1, r0]
    bne 2f
    add CYC, CYC, r2
    add CYC, CYC, #1
    bl bus_read
    sub CYC, CYC, r2
    sub CYC, CYC, #1
2:  add lr, RAM, r2
    strb r0, [lr, #O_SCRATCH]
    add r2, r2, #1
    b 1b
3:  pop {r4, r5}
    sub rF, RAM, #-O_SCRATCH
    sub rF, rF, rPC
    mov r0, #1
    strb r0, [RAM, #O_IO]
    mov LIM, #INT_MIN
    b dispatch
    .ltorg

@ Cycles of the reads that may make an idle loop with a branch (LDA, LDX, LDY, BIT, CMP, CPX,
@ CPY, AND from zero page or an absolute address: RAM, or $2002), 0 for other opcodes.
idle_reads:
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 00
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 10
    .byte 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0   @ 20
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 30
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 40
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 50
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 60
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 70
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 80
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ 90
    .byte 0, 0, 0, 0, 3, 3, 3, 0, 0, 0, 0, 0, 4, 4, 4, 0   @ A0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ B0
    .byte 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0   @ C0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ D0
    .byte 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0   @ E0
    .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0   @ F0
    .align 2

@ Instruction lengths for io_fetch: the bytes read from PC at cycles 1-3.
lengths:
    .byte 1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .byte 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3
    .byte 2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3
    .align 2


@ The dispatch table, copied behind the NES RAM at power-on.
opcodes:
    .word op_0x00, op_0x01, op_kil, op_0x03, op_0x04, op_0x05, op_0x06, op_0x07, op_0x08, op_0x09, op_0x0A, op_0x0B, op_0x0C, op_0x0D, op_0x0E, op_0x0F
    .word op_0x10, op_0x11, op_kil, op_0x13, op_0x14, op_0x15, op_0x16, op_0x17, op_0x18, op_0x19, op_0x1A, op_0x1B, op_0x1C, op_0x1D, op_0x1E, op_0x1F
    .word op_0x20, op_0x21, op_kil, op_0x23, op_0x24, op_0x25, op_0x26, op_0x27, op_0x28, op_0x29, op_0x2A, op_0x2B, op_0x2C, op_0x2D, op_0x2E, op_0x2F
    .word op_0x30, op_0x31, op_kil, op_0x33, op_0x34, op_0x35, op_0x36, op_0x37, op_0x38, op_0x39, op_0x3A, op_0x3B, op_0x3C, op_0x3D, op_0x3E, op_0x3F
    .word op_0x40, op_0x41, op_kil, op_0x43, op_0x44, op_0x45, op_0x46, op_0x47, op_0x48, op_0x49, op_0x4A, op_0x4B, op_0x4C, op_0x4D, op_0x4E, op_0x4F
    .word op_0x50, op_0x51, op_kil, op_0x53, op_0x54, op_0x55, op_0x56, op_0x57, op_0x58, op_0x59, op_0x5A, op_0x5B, op_0x5C, op_0x5D, op_0x5E, op_0x5F
    .word op_0x60, op_0x61, op_kil, op_0x63, op_0x64, op_0x65, op_0x66, op_0x67, op_0x68, op_0x69, op_0x6A, op_0x6B, op_0x6C, op_0x6D, op_0x6E, op_0x6F
    .word op_0x70, op_0x71, op_kil, op_0x73, op_0x74, op_0x75, op_0x76, op_0x77, op_0x78, op_0x79, op_0x7A, op_0x7B, op_0x7C, op_0x7D, op_0x7E, op_0x7F
    .word op_0x80, op_0x81, op_0x82, op_0x83, op_0x84, op_0x85, op_0x86, op_0x87, op_0x88, op_0x89, op_0x8A, op_0x8B, op_0x8C, op_0x8D, op_0x8E, op_0x8F
    .word op_0x90, op_0x91, op_kil, op_0x93, op_0x94, op_0x95, op_0x96, op_0x97, op_0x98, op_0x99, op_0x9A, op_0x9B, op_0x9C, op_0x9D, op_0x9E, op_0x9F
    .word op_0xA0, op_0xA1, op_0xA2, op_0xA3, op_0xA4, op_0xA5, op_0xA6, op_0xA7, op_0xA8, op_0xA9, op_0xAA, op_0xAB, op_0xAC, op_0xAD, op_0xAE, op_0xAF
    .word op_0xB0, op_0xB1, op_kil, op_0xB3, op_0xB4, op_0xB5, op_0xB6, op_0xB7, op_0xB8, op_0xB9, op_0xBA, op_0xBB, op_0xBC, op_0xBD, op_0xBE, op_0xBF
    .word op_0xC0, op_0xC1, op_0xC2, op_0xC3, op_0xC4, op_0xC5, op_0xC6, op_0xC7, op_0xC8, op_0xC9, op_0xCA, op_0xCB, op_0xCC, op_0xCD, op_0xCE, op_0xCF
    .word op_0xD0, op_0xD1, op_kil, op_0xD3, op_0xD4, op_0xD5, op_0xD6, op_0xD7, op_0xD8, op_0xD9, op_0xDA, op_0xDB, op_0xDC, op_0xDD, op_0xDE, op_0xDF
    .word op_0xE0, op_0xE1, op_0xE2, op_0xE3, op_0xE4, op_0xE5, op_0xE6, op_0xE7, op_0xE8, op_0xE9, op_0xEA, op_0xEB, op_0xEC, op_0xED, op_0xEE, op_0xEF
    .word op_0xF0, op_0xF1, op_kil, op_0xF3, op_0xF4, op_0xF5, op_0xF6, op_0xF7, op_0xF8, op_0xF9, op_0xFA, op_0xFB, op_0xFC, op_0xFD, op_0xFE, op_0xFF

@ Power-on: A = X = Y = 0, S = $FD, P = $34, PC from the reset vector, 7 cycles spent.
    .global cpu_power
    .type cpu_power, %function
cpu_power:
    push {r4, lr}
    bl tr_flush                 @ another game
    ldr r0, =opcodes
    ldr r1, =nes_core_ram + OPCODE_TABLE
    mov r2, #1024
1:  subs r2, r2, #4
    ldr r3, [r0, r2]
    str r3, [r1, r2]
    bne 1b
    ldr r0, =trap_block
    ldr r1, =0x02020202
    mov r2, #0x800
1:  subs r2, r2, #4
    str r1, [r0, r2]
    bne 1b
    ldr r4, =nes_core_ram
    mov r0, #0
    strb r0, [r4, #O_A]
    strb r0, [r4, #O_X]
    strb r0, [r4, #O_Y]
    strb r0, [r4, #O_S]
    str r0, [r4, #O_CYCLES]
    str r0, [r4, #O_STOP_AT]
    strb r0, [r4, #O_IRQ]
    mov r0, #0x34
    strb r0, [r4, #O_P]
    mvn r0, #INT_MIN
    str r0, [r4, #O_NMI_AT]
    pop {r4, lr}

@ The reset button: S -= 3, I set, PC from the reset vector, 7 cycles spent (two reads and
@ three pushes that the reset turns into reads).
    .global cpu_reset
    .type cpu_reset, %function
cpu_reset:
    push {r4, lr}
    bl cpu_map_banks
    ldr r4, =nes_core_ram
    mvn r0, #0                  @ no idle loop seen
    str r0, [r4, #O_IDLE_PC]
    str r0, [r4, #O_LOOP_START]
    ldr r0, [r4, #O_CYCLES]
    add r0, r0, #5
    str r0, [r4, #O_CYCLES]
    ldrb r0, [r4, #O_S]
    sub r0, r0, #3
    strb r0, [r4, #O_S]
    ldrb r0, [r4, #O_P]
    orr r0, r0, #0x04
    strb r0, [r4, #O_P]
    mov r0, #1
    strb r0, [r4, #O_INHIBIT]
    mov r0, #0
    strb r0, [r4, #O_EARLY_POLL]
    strb r0, [r4, #O_JAMMED]
    ldr r0, [r4, #O_CYCLES]
    add r0, r0, #1
    str r0, [r4, #O_CYCLES]
    ldr r0, =0xFFFC
    bl nes_read
    strb r0, [r4, #O_PCL]
    ldr r0, [r4, #O_CYCLES]
    add r0, r0, #1
    str r0, [r4, #O_CYCLES]
    ldr r0, =0xFFFD
    bl nes_read
    strb r0, [r4, #O_PCH]
    pop {r4, pc}
    .ltorg

@ ---- state ---------------------------------------------------------------------------------

    .bss
    .align 2
  .ifdef NES_PROFILE
    .global cpu_profile_instructions, cpu_profile_bus
cpu_profile_instructions:
    .space 4
cpu_profile_bus:
    .space 4
  .endif
    .space 4                    @ O_PRG_RAM_WRITE
    .space 4                    @ O_TR_RESUME
    .space 4                    @ O_LOOP_REJECTED
    .space 4                    @ O_LOOP_PERIOD
    .space 4                    @ O_LOOP_CYCLE
    .space 4                    @ O_LOOP_START
    .space 4                    @ O_IDLE_FRAME
    .space 4                    @ O_IDLE_PC
    .space 4                    @ O_IDLE_CYCLE
    .global nes_cpu
nes_cpu:                        @ Cpu6502 (cpu6502.h)
    .space 24
    .space 4                    @ O_FLAGS
    .space 4                    @ O_SCRATCH
    .space 256                  @ read table, region i at RAM - 260 - 4i
    .space 256                  @ fetch table, region i at RAM - 4 - 4i
    .global nes_core_ram
nes_core_ram:
    .space 0x800
    .space 1024                 @ the dispatch table (OPCODE_TABLE)
banks_mapped:                   @ what the tables were last filled from: prg[0..3], prg_ram_enabled
                                @ and prg_ram_writable
    .space 20

    .section .ewram_bss, "aw", %nobits
    .align 2
trap_block:                     @ what the fetch table shows for regions without memory
    .space 0x800
