/* The image's translating core: PRG code that runs often becomes ARM code in IWRAM, a block at a
   time, that does what cpu6502_arm.s's handlers do without fetching and dispatching each
   instruction. The image only; the interpreter stays for everything a block leaves to it.

   A block starts where the interpreter looked it up (see `lookup` in cpu6502_arm.s) and runs on
   in order through its region, across conditional branches, up to a jump, JSR or RTS, an
   instruction it leaves to the interpreter, or its size limits. It is entered only when all of
   it ends before LIM, so nothing can happen while it runs; it counts its cycles where it leaves.
   Its absolute reads of registers and writes past RAM go through the C bus at their cycle, after
   which it goes on only when that changed nothing it relies on (tr_recheck). Its other accesses
   stay in RAM and PRG: what it cannot tell before it runs (an indexed or indirect address) it
   checks, and before an access that would reach anything else it leaves at that instruction.
   PRG bytes never change, so a block stays valid for the bytes it was made from, seen through
   the same window; the lookup's key holds both.

   Registers and flags are the interpreter's: A, X, Y, NZ and CV in r4-r6, r10 and r11, S in
   memory below nes_core_ram (r12), cycles in r8 against LIM in r9. r3 is the fetch table entry
   of the block's region and is left alone; blocks use r0-r2. */
#include <stdint.h>

#include "nes.h"
#include "placement.h"

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;

/* cpu6502_arm.s's registers, and places below nes_core_ram. */
enum { R0, R1, R2, REG_A = 4, REG_X, REG_Y, REG_PC, REG_CYC, REG_LIM, REG_NZ, REG_CV, REG_RAM };
#define OFFSET_S (-528)
#define OFFSET_PRG_RAM_WRITE (-580) /* nes_prg_ram - $6000 while cartridge RAM takes writes, or 0 */
#define READ_TABLE(region) (-260 - 4 * (int)(region))

/* ARM conditions and data processing operations. */
enum { EQ, NE, HS, LO, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL };
enum { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
enum { LSL, LSR };

/* The 6502's instructions as blocks run them. */
enum Kind { NONE, READ, STORE, RMW, IMPLIED, BRANCH, JUMP, CALL, RETURN };
enum Mode { IMP, IB, ZP, ZX, ZY, AB, AX, AY, IX, IY, ACC };
enum Op {
    LDA, LDX, LDY, ORA, ANDA, EORA, ADCA, SBCA, CMPA, CPX, CPY, BIT, STA, STX, STY,
    ASL, ROL, LSR_, ROR, INC, DEC,
    CLC, SEC, CLV, NOP, TAX, TXA, TAY, TYA, TSX, TXS, DEX, DEY, INX, INY, PHA, PLA
};

typedef struct {
    u8 kind, mode, op;
} Decoded;

/* How a block ends when its last instruction is not a jump, JSR or RTS: before one for the
   interpreter, at a block that is there already, or at its size limit. */
enum End { END_JUMPED, END_INTERPRET, END_CHAIN, END_GO_ON };

#define MAX_INSTRUCTIONS 64
#define MAX_CYCLES 1000
#define MAX_STUBS 96
#define SLOTS 1024
#define NEVER 0x00FFFFFFu /* the count of an address where no block can start */
#define HOT_FIRST 3       /* visits before an address gets its block */
#define HOT_MOST 1024
#define FILLS_SOON 240    /* frames: a cache that fills sooner holds more than it can keep */
#define FILLS_LATE 1200   /* frames: one that lasts longer could take blocks sooner again */
#define BLOCKS_A_FRAME 6  /* made at most in one NES frame: many at once would cost frames */

NES_EWRAM_DATA u32 tr_slots[SLOTS][2]; /* key, then a visit count or the block's code */
NES_IWRAM_DATA u32 tr_hot; /* the lookup reads it at every count; set at power-on */
static u32 *cache_next;
static u32 last_flush_frame;
static u32 budget_frame, blocks_this_frame;

extern u32 __tr_cache_start[], __tr_cache_end[];
extern const u8 idle_reads[256];
extern u32 tr_interp[], tr_leave[], tr_branch_out[], tr_call[], tr_return[], tr_adc[], tr_sbc[];
extern u32 tr_recheck[], tr_store_cart[], rd_slow[], wr_slow[], dispatch_checked[];

/* ---- decoding ---- */

static const u8 group1_ops[8] = {ORA, ANDA, EORA, ADCA, STA, LDA, CMPA, SBCA};
static const u8 group1_modes[8] = {IX, ZP, IB, AB, IY, ZX, AY, AX};
static const u8 group2_ops[8] = {ASL, ROL, LSR_, ROR, STX, LDX, DEC, INC};

static Decoded decode(u8 code) {
    Decoded d = {NONE, IMP, 0};
    u32 group = code & 3u, aaa = code >> 5, bbb = (code >> 2) & 7u;
    switch (code) {
    case 0x18: d.op = CLC; break;
    case 0x38: d.op = SEC; break;
    case 0xB8: d.op = CLV; break;
    case 0xEA: d.op = NOP; break;
    case 0xAA: d.op = TAX; break;
    case 0x8A: d.op = TXA; break;
    case 0xA8: d.op = TAY; break;
    case 0x98: d.op = TYA; break;
    case 0xBA: d.op = TSX; break;
    case 0x9A: d.op = TXS; break;
    case 0xCA: d.op = DEX; break;
    case 0x88: d.op = DEY; break;
    case 0xE8: d.op = INX; break;
    case 0xC8: d.op = INY; break;
    case 0x48: d.op = PHA; break;
    case 0x68: d.op = PLA; break;
    case 0x4C: d.kind = JUMP; d.mode = AB; return d;
    case 0x20: d.kind = CALL; d.mode = AB; return d;
    case 0x60: d.kind = RETURN; return d;
    default:
        if ((code & 0x1Fu) == 0x10) {
            d.kind = BRANCH;
            d.mode = IB;
        } else if (group == 1) {
            d.op = group1_ops[aaa];
            d.mode = group1_modes[bbb];
            d.kind = d.op == STA ? STORE : READ;
            if (code == 0x89) d.kind = NONE;
        } else if (group == 2) {
            d.op = group2_ops[aaa];
            static const u8 modes[8] = {IB, ZP, ACC, AB, IMP, ZX, IMP, AX};
            d.mode = modes[bbb];
            if (d.op == STX || d.op == LDX) {
                if (d.mode == ZX) d.mode = ZY;
                if (d.mode == AX) d.mode = AY;
            }
            d.kind = d.op == STX ? STORE : d.op == LDX ? READ : RMW;
            if (d.mode == IMP || (d.mode == IB && d.op != LDX) || (d.mode == ACC && aaa >= 4) ||
                code == 0x9E)
                d.kind = NONE;
        } else if (group == 0) {
            static const u8 ops[8] = {0, BIT, 0, 0, STY, LDY, CPY, CPX};
            static const u8 modes[8] = {IB, ZP, IMP, AB, IMP, ZX, IMP, AX};
            d.op = ops[aaa];
            d.mode = modes[bbb];
            d.kind = d.op == STY ? STORE : READ;
            if ((aaa < 4 && aaa != 1) || d.mode == IMP || (aaa == 1 && (bbb != 1 && bbb != 3)) ||
                (d.mode == IB && aaa < 5) || (aaa >= 6 && (bbb == 5 || bbb == 7)) ||
                (aaa == 4 && bbb == 7))
                d.kind = NONE;
        }
        return d;
    }
    d.kind = IMPLIED;
    return d;
}

static u32 length_of(Decoded d) {
    switch (d.mode) {
    case IMP:
    case ACC: return 1;
    case AB:
    case AX:
    case AY: return 3;
    default: return 2;
    }
}

/* The cycles of an instruction, and in *extra those it may add (page crossing, a taken branch). */
static u32 cycles_of(Decoded d, u32 *extra) {
    static const u8 reads[] = {[IB] = 2, [ZP] = 3, [ZX] = 4, [ZY] = 4, [AB] = 4, [AX] = 4, [AY] = 4, [IX] = 6, [IY] = 5};
    static const u8 writes[] = {[ZP] = 3, [ZX] = 4, [ZY] = 4, [AB] = 4, [AX] = 5, [AY] = 5, [IX] = 6, [IY] = 6};
    static const u8 rmws[] = {[ACC] = 2, [ZP] = 5, [ZX] = 6, [AB] = 6, [AX] = 7};
    *extra = 0;
    switch (d.kind) {
    case READ:
        *extra = d.mode == AX || d.mode == AY || d.mode == IY;
        return reads[d.mode];
    case STORE: return writes[d.mode];
    case RMW: return rmws[d.mode];
    case BRANCH: *extra = 2; return 2;
    case JUMP: return 3;
    case CALL:
    case RETURN: return 6;
    default: return d.op == PHA ? 3 : d.op == PLA ? 4 : 2;
    }
}

static int in_cartridge_ram(u32 address) { return address >= 0x6000u && address < 0x8000u; }

/* Whether an absolute read or write goes through the C bus (nes_read, nes_write): a register,
   or a write to the mapper. Blocks make those at their cycle, like the interpreter, and then
   look whether anything is due. */
static int bus_access(Decoded d, u32 address) {
    if (d.mode != AB) return 0;
    if (d.kind == READ) return address >= 0x2000u && address < 0x6000u;
    return d.kind == STORE && address >= 0x2000u && !in_cartridge_ram(address);
}

/* Whether a block can do this instruction at `pc`: indexed accesses from a base in the
   registers, read-modify-writes past RAM and a jump to itself (the interpreter counts it as an
   idle loop) stay with the interpreter. */
static int translatable(Decoded d, u32 pc, u32 address) {
    switch (d.kind) {
    case NONE: return 0;
    case READ:
        if (d.mode == AX || d.mode == AY) return address < 0x2000u || address >= 0x6000u;
        return 1;
    case STORE:
        if (d.mode == AX || d.mode == AY) return address < 0x2000u;
        return 1;
    case RMW:
        if (d.mode == AB || d.mode == AX) return address < 0x2000u;
        return 1;
    case JUMP: return address != pc;
    default: return 1;
    }
}

/* ---- ARM code ---- */

static u32 *out, *out_limit;
static int failed;
static u32 r2_holds;      /* REG_X or REG_Y when r2 = RAM + that index register, else 0 */
static int nz_unused;     /* the instruction being written needs no N and Z */

/* An ARM instruction writes rd: r2 no longer holds RAM + an index register. */
static void written(u32 rd) {
    if (rd == R2 || rd == r2_holds) r2_holds = 0;
}

static void emit(u32 word) {
    if (out < out_limit) *out = word;
    out++;
}

/* The operand 2 field of an immediate, or 0 when it has none. */
static u32 immediate(u32 value) {
    if (value < 256) return 1u << 25 | value;
    if (!(value & ~0xFF00u)) return 1u << 25 | 12u << 8 | value >> 8; /* rotated right by 24 */
    for (u32 rotation = 2; rotation < 32; rotation += 2) {
        u32 v = value << rotation | value >> (32 - rotation);
        if (v < 256) return 1u << 25 | (rotation / 2) << 8 | v;
    }
    return 0;
}

static void op_imm(u32 cond, u32 op, u32 set, u32 rd, u32 rn, u32 value) {
    u32 field = immediate(value);
    if (!field) failed = 1;
    if (op < TST || op > CMN) written(rd);
    emit(cond << 28 | op << 21 | set << 20 | rn << 16 | rd << 12 | field);
}

/* A shift amount of 0 only with LSL: LSR #0 means LSR #32. */
static void op_reg(u32 cond, u32 op, u32 set, u32 rd, u32 rn, u32 rm, u32 shift, u32 amount) {
    if (op < TST || op > CMN) written(rd);
    emit(cond << 28 | op << 21 | set << 20 | rn << 16 | rd << 12 | amount << 7 | shift << 5 | rm);
}

static void mov(u32 rd, u32 value) { op_imm(AL, MOV, 0, rd, 0, value); }
static void mov_reg(u32 rd, u32 rm) { op_reg(AL, MOV, 0, rd, 0, rm, LSL, 0); }

/* LDR/STR (byte) with an immediate offset of -4095..4095. */
static void mem_imm(u32 cond, u32 load, u32 byte, u32 rd, u32 rn, int offset) {
    u32 up = offset >= 0, size = (u32)(up ? offset : -offset);
    if (load) written(rd);
    emit(cond << 28 | 0x05000000u | up << 23 | byte << 22 | load << 20 | rn << 16 | rd << 12 | size);
}

/* LDR/STR (byte) at rn + (rm << shift). */
static void mem_reg(u32 load, u32 byte, u32 rd, u32 rn, u32 rm, u32 shift) {
    if (load) written(rd);
    emit(AL << 28 | 0x07800000u | byte << 22 | load << 20 | rn << 16 | rd << 12 | shift << 7 | rm);
}

static void branch_at(u32 *at, u32 cond, u32 link, const void *target) {
    u32 offset = ((u32)target - (u32)at - 8u) >> 2;
    if (at < out_limit) *at = cond << 28 | (link ? 0x0B000000u : 0x0A000000u) | (offset & 0x00FFFFFFu);
}

static void branch(u32 cond, u32 link, const void *target) {
    branch_at(out, cond, link, target);
    out++;
}

static void add_cycles(u32 n) {
    if (n) op_imm(AL, ADD, 0, REG_CYC, REG_CYC, n);
}

/* The smallest value from n on that an immediate can hold: a block's checks may count a few
   cycles more than it can take. */
static u32 encodable(u32 n) {
    while (!immediate(n)) n++;
    return n;
}

/* reg = a 16-bit address. */
static void set_address(u32 reg, u32 address) {
    mov(reg, address & 0xFF00u);
    if (address & 0xFFu) op_imm(AL, ORR, 0, reg, reg, address & 0xFFu);
}

/* ---- a block ---- */

typedef struct {
    u16 pc;
    u8 code, lo, hi;
    u8 target;       /* a branch's target among the block's instructions, or 0xFF */
    u8 is_target;    /* a forward branch in the block comes here */
    u8 any_target;   /* a branch in the block, forward or back, comes here */
    u8 settled;      /* the cycles before it were all added to CYC */
    u8 nz_unused;    /* N and Z as it sets them are set again before anything reads them */
    Decoded d;
    u32 *label;
} Instruction;

/* Out-of-line code at the block's end: an instruction left to the interpreter, a write that
   may go to cartridge RAM instead, a branch leaving the block, a branch back in it, a branch
   forward in it (only patched). */
enum { STUB_INTERPRET, STUB_CART_WRITE, STUB_OUT, STUB_BACK, STUB_FORWARD };
typedef struct {
    u32 *from;
    u32 *resume;     /* cartridge RAM write: where the block goes on */
    u8 type, cond, offset;
    u8 target;       /* branches: the target instruction; cartridge RAM write: the value's register */
    u16 cycles;      /* interpreted: cycles still to add; branch back: its extra cycles */
    u16 pc;          /* interpreted: the instruction; branches: the address after the branch */
} Stub;

static Instruction ins[MAX_INSTRUCTIONS];
static Stub stubs[MAX_STUBS];
static u32 instruction_count, stub_count, total_cycles, static_cycles;
static u32 fetch_entry;   /* the region's bytes are at fetch_entry + pc */
static const u8 *memory;  /* the same: memory[pc] */
static u32 *chained;      /* the block that this one ends at (END_CHAIN) */

/* The slot of the instruction at pc, as `lookup` in cpu6502_arm.s finds it. */
static u32 *slot_of(u32 pc, u32 *key) {
    *key = fetch_entry + pc + ((pc & 0x7800u) << 17);
    return tr_slots[(*key ^ (*key >> 13)) & (SLOTS - 1)];
}

/* The block that starts at pc, or 0. */
static u32 *block_at(u32 pc) {
    u32 key, *slot = slot_of(pc, &key);
    return slot[0] == key && slot[1] >= 0x03000000u ? (u32 *)slot[1] : 0;
}

static void stub(u32 cond, u32 type, u32 pc, u32 cycles, u32 target, u32 offset) {
    if (stub_count == MAX_STUBS) {
        failed = 1;
        return;
    }
    Stub *s = &stubs[stub_count++];
    s->from = out;
    s->type = (u8)type;
    s->cond = (u8)cond;
    s->pc = (u16)pc;
    s->cycles = (u16)cycles;
    s->target = (u8)target;
    s->offset = (u8)offset;
    out++;
}

/* dst = the byte at r2 through the read table, or a side exit when nes_read must answer. With
   `crossed`, the flags hold the page crossing (C) of an indexed address: one cycle more. */
static void read_at_r2(const Instruction *in, int crossed, u32 dst) {
    op_reg(AL, MVN, 0, R1, 0, R2, LSR, 11);
    op_imm(AL, SUB, 0, R1, R1, 64);
    mem_reg(1, 0, R1, REG_RAM, R1, 2);
    op_reg(AL, MOV, 1, R1, 0, R1, LSL, 0); /* Z when 0; C stays */
    stub(EQ, STUB_INTERPRET, in->pc, static_cycles, 0, 0);
    if (crossed) op_imm(HS, ADD, 0, REG_CYC, REG_CYC, 1);
    mem_reg(1, 1, dst, R1, R2, 0);
}

/* The index register of an indexed mode. */
static u32 index_of(const Instruction *in) {
    return in->d.mode == AY || in->d.mode == ZY ? REG_Y : REG_X;
}

/* r2 = base + index, C set when the index carried into the high byte. */
static void indexed_address(u32 index, u32 base, u32 high_mask) {
    op_imm(AL, ADD, 0, R2, index, base & 0xFFu);
    op_imm(AL, CMP, 1, 0, R2, 0x100);
    if (base & high_mask) op_imm(AL, ADD, 0, R2, R2, base & high_mask);
}

/* Where an access that stays in RAM is: zero page, absolute, or indexed from a base that keeps
   every index in RAM. Emits what finds it and returns 1 with the place in *reg and *offset:
   [*reg + *offset] when *offset >= 0, else [RAM + *reg]. A read by index also counts the cycle
   of a carry into the high byte. Returns 0 for the other modes and addresses. */
static int ram_place(const Instruction *in, int read, u32 *reg, int *offset) {
    u32 a = in->lo | (u32)in->hi << 8, index = index_of(in);
    *reg = REG_RAM;
    *offset = -1;
    switch (in->d.mode) {
    case ZP: *offset = in->lo; return 1;
    case AB:
        if (a >= 0x2000u) return 0;
        *offset = (int)(a & 0x7FFu);
        return 1;
    case ZX:
    case ZY:
        *reg = index;
        if (in->lo) {
            op_imm(AL, ADD, 0, R2, index, in->lo);
            op_imm(AL, AND, 0, R2, R2, 0xFF);
            *reg = R2;
        }
        return 1;
    case AX:
    case AY:
        if (a + 0xFFu > 0x1FFFu) return 0;
        if ((a & 0x7FFu) + 0xFFu <= 0x7FFu) { /* no index wraps round the mirror */
            if (r2_holds != index) op_reg(AL, ADD, 0, R2, REG_RAM, index, LSL, 0);
            r2_holds = index;
            *reg = R2;
            *offset = (int)(a & 0x7FFu);
            if (read && (a & 0xFFu)) {
                op_imm(AL, CMP, 1, 0, index, 0x100u - (a & 0xFFu));
                op_imm(HS, ADD, 0, REG_CYC, REG_CYC, 1);
            }
            return 1;
        }
        indexed_address(index, a, 0x700u); /* then cut to the mirror */
        op_imm(AL, BIC, 0, R2, R2, 0x800);
        if (read) op_imm(HS, ADD, 0, REG_CYC, REG_CYC, 1);
        *reg = R2;
        return 1;
    default: return 0;
    }
}

/* A byte load or store at a place from ram_place. */
static void access_ram(u32 load, u32 rd, u32 reg, int offset) {
    if (offset >= 0) mem_imm(AL, load, 1, rd, reg, offset);
    else mem_reg(load, 1, rd, REG_RAM, reg, 0);
}

/* r2 = the (zp,X) pointer. */
static void pointer_x(u32 zp) {
    op_imm(AL, ADD, 0, R0, REG_X, zp);
    op_imm(AL, AND, 0, R0, R0, 0xFF);
    mem_reg(1, 1, R2, REG_RAM, R0, 0);
    op_imm(AL, ADD, 0, R0, R0, 1);
    op_imm(AL, AND, 0, R0, R0, 0xFF);
    mem_reg(1, 1, R0, REG_RAM, R0, 0);
    op_reg(AL, ORR, 0, R2, R2, R0, LSL, 8);
}

/* r2 = the (zp),Y address, C set when Y carried. */
static void pointer_y(u32 zp) {
    mem_imm(AL, 1, 1, R2, REG_RAM, (int)zp);
    mem_imm(AL, 1, 1, R0, REG_RAM, (int)((zp + 1) & 0xFFu));
    op_reg(AL, ADD, 0, R2, R2, REG_Y, LSL, 0);
    op_imm(AL, CMP, 1, 0, R2, 0x100);
    op_reg(AL, ADD, 0, R2, R2, R0, LSL, 8);
}

/* dst = a read's operand (not for immediates). dst is written last, after any side exit. */
static void read_operand(const Instruction *in, u32 dst) {
    u32 a = in->lo | (u32)in->hi << 8, index = index_of(in), reg;
    int offset;
    if (ram_place(in, 1, &reg, &offset)) {
        access_ram(1, dst, reg, offset);
        return;
    }
    switch (in->d.mode) {
    case AB:
        if (a >= 0x8000u) { /* PRG: always memory, whichever bank */
            mem_imm(AL, 1, 0, R1, REG_RAM, READ_TABLE(a >> 11));
            op_imm(AL, ADD, 0, R1, R1, a & 0xFF00u);
            mem_imm(AL, 1, 1, dst, R1, (int)(a & 0xFFu));
            return;
        }
        set_address(R2, a);
        read_at_r2(in, 0, dst);
        return;
    case AX:
    case AY:
        indexed_address(index, a, 0xFF00u);
        read_at_r2(in, 1, dst);
        return;
    case IX:
        pointer_x(in->lo);
        read_at_r2(in, 0, dst);
        return;
    case IY:
        pointer_y(in->lo);
        read_at_r2(in, 1, dst);
        return;
    }
}

/* r2 = the offset in RAM of a write or read-modify-write that ram_place cannot place (an index
   that may leave RAM, a pointer); when its address is not in RAM, r2 = the address and the
   block goes to the stub of `type` (a write passes the register of its value). */
static void ram_address(const Instruction *in, u32 type, u32 value) {
    u32 a = in->lo | (u32)in->hi << 8, index = index_of(in);
    switch (in->d.mode) {
    case AX:
    case AY:
        indexed_address(index, a, 0xFF00u);
        break;
    case IX: pointer_x(in->lo); break;
    case IY: pointer_y(in->lo); break;
    }
    op_imm(AL, CMP, 1, 0, R2, 0x2000);
    stub(HS, type, in->pc, static_cycles, value, 0);
    op_imm(AL, BIC, 0, R2, R2, 0xF800);
}

static void set_nz(u32 reg) {
    if (!nz_unused) mov_reg(REG_NZ, reg);
}

/* C from bit 8 of reg (which is then cut to 8 bits), as RMW_ASL and RMW_ROL do. */
static void carry_from_bit8(u32 reg) {
    op_imm(AL, BIC, 0, REG_CV, REG_CV, 1);
    op_reg(AL, ORR, 0, REG_CV, REG_CV, reg, LSR, 8);
    op_imm(AL, AND, 0, reg, reg, 0xFF);
}

/* C from the shifter's carry, as RMW_LSR and RMW_ROR do. */
static void carry_from_flag(void) {
    op_imm(AL, BIC, 0, REG_CV, REG_CV, 1);
    op_imm(HS, ORR, 0, REG_CV, REG_CV, 1);
}

static void shift_or_step(u32 op, u32 reg) {
    switch (op) {
    case ASL:
        op_reg(AL, MOV, 0, reg, 0, reg, LSL, 1);
        carry_from_bit8(reg);
        break;
    case ROL:
        op_reg(AL, MOV, 1, R1, 0, REG_CV, LSR, 1);
        op_reg(AL, ADC, 0, reg, reg, reg, LSL, 0);
        carry_from_bit8(reg);
        break;
    case LSR_:
        op_reg(AL, MOV, 1, reg, 0, reg, LSR, 1);
        carry_from_flag();
        break;
    case ROR:
        op_imm(AL, AND, 0, R1, REG_CV, 1);
        op_reg(AL, MOV, 1, reg, 0, reg, LSR, 1);
        op_reg(AL, ORR, 0, reg, reg, R1, LSL, 7);
        carry_from_flag();
        break;
    case INC:
    case DEC:
        op_imm(AL, op == INC ? ADD : SUB, 0, reg, reg, 1);
        op_imm(AL, AND, 0, reg, reg, 0xFF);
        break;
    }
    set_nz(reg);
}

static void compare(u32 reg, int immediate_operand, u32 value) {
    if (immediate_operand) op_imm(AL, SUB, 1, R1, reg, value);
    else op_reg(AL, SUB, 1, R1, reg, R0, LSL, 0);
    op_imm(AL, BIC, 0, REG_CV, REG_CV, 1);
    op_imm(HS, ORR, 0, REG_CV, REG_CV, 1);
    if (!nz_unused) op_imm(AL, AND, 0, REG_NZ, R1, 0xFF);
}

static void emit_read(const Instruction *in) {
    int imm = in->d.mode == IB;
    u32 v = in->lo;
    u32 loaded = in->d.op == LDA ? REG_A : in->d.op == LDX ? REG_X : in->d.op == LDY ? REG_Y : R0;
    if (bus_access(in->d, in->lo | (u32)in->hi << 8)) {
        branch(AL, 1, rd_slow);
        if (loaded != R0) mov_reg(loaded, R0);
    } else if (!imm) {
        read_operand(in, loaded);
    }
    switch (in->d.op) {
    case LDA:
    case LDX:
    case LDY:
        if (imm) mov(loaded, v);
        set_nz(loaded);
        break;
    case ORA:
    case ANDA:
    case EORA: {
        u32 op = in->d.op == ORA ? ORR : in->d.op == ANDA ? AND : EOR;
        if (imm) op_imm(AL, op, 0, REG_A, REG_A, v);
        else op_reg(AL, op, 0, REG_A, REG_A, R0, LSL, 0);
        set_nz(REG_A);
        break;
    }
    case ADCA:
    case SBCA:
        if (imm) mov(R0, v);
        branch(AL, 1, in->d.op == ADCA ? tr_adc : tr_sbc);
        break;
    case CMPA: compare(REG_A, imm, v); break;
    case CPX: compare(REG_X, imm, v); break;
    case CPY: compare(REG_Y, imm, v); break;
    case BIT:
        op_imm(AL, BIC, 0, REG_CV, REG_CV, 0x40);
        op_imm(AL, AND, 0, R1, R0, 0x40);
        op_reg(AL, ORR, 0, REG_CV, REG_CV, R1, LSL, 0);
        if (nz_unused) break;
        op_reg(AL, AND, 0, REG_NZ, REG_A, R0, LSL, 0);
        op_imm(AL, AND, 0, R1, R0, 0x80);
        op_reg(AL, ORR, 0, REG_NZ, REG_NZ, R1, LSL, 1);
        break;
    }
}


static void emit_store(const Instruction *in) {
    u32 value = in->d.op == STA ? REG_A : in->d.op == STX ? REG_X : REG_Y, reg;
    int offset;
    u32 a = in->lo | (u32)in->hi << 8;
    if (bus_access(in->d, a)) {
        mov_reg(R0, value);
        branch(AL, 1, wr_slow);
        return;
    }
    if (in->d.mode == AB && in_cartridge_ram(a)) { /* when it takes writes, else the interpreter */
        mem_imm(AL, 1, 0, R1, REG_RAM, OFFSET_PRG_RAM_WRITE);
        op_imm(AL, CMP, 1, 0, R1, 0);
        stub(EQ, STUB_INTERPRET, in->pc, static_cycles, 0, 0);
        op_imm(AL, ADD, 0, R1, R1, a & 0xF000u);
        mem_imm(AL, 0, 1, value, R1, (int)(a & 0xFFFu));
        return;
    }
    if (ram_place(in, 0, &reg, &offset)) {
        access_ram(0, value, reg, offset);
        return;
    }
    ram_address(in, STUB_CART_WRITE, value);
    if (failed) return;
    Stub *cart_write = &stubs[stub_count - 1];
    mem_reg(0, 1, value, REG_RAM, R2, 0);
    cart_write->resume = out;
}

/* In RAM the first write of the unchanged value cannot be seen: one write. */
static void emit_rmw(const Instruction *in) {
    u32 reg;
    int offset;
    if (in->d.mode == ACC) {
        shift_or_step(in->d.op, REG_A);
        return;
    }
    if (!ram_place(in, 0, &reg, &offset)) {
        ram_address(in, STUB_INTERPRET, 0);
        reg = R2;
        offset = -1;
    }
    access_ram(1, R0, reg, offset);
    shift_or_step(in->d.op, R0);
    access_ram(0, R0, reg, offset);
}

static void step(u32 reg, u32 op) {
    op_imm(AL, op, 0, reg, reg, 1);
    op_imm(AL, AND, 0, reg, reg, 0xFF);
    set_nz(reg);
}

static void emit_implied(const Instruction *in) {
    switch (in->d.op) {
    case CLC: op_imm(AL, BIC, 0, REG_CV, REG_CV, 1); break;
    case SEC: op_imm(AL, ORR, 0, REG_CV, REG_CV, 1); break;
    case CLV: op_imm(AL, BIC, 0, REG_CV, REG_CV, 0x40); break;
    case NOP: break;
    case TAX: mov_reg(REG_X, REG_A); set_nz(REG_A); break;
    case TXA: mov_reg(REG_A, REG_X); set_nz(REG_X); break;
    case TAY: mov_reg(REG_Y, REG_A); set_nz(REG_A); break;
    case TYA: mov_reg(REG_A, REG_Y); set_nz(REG_Y); break;
    case TSX:
        mem_imm(AL, 1, 1, REG_X, REG_RAM, OFFSET_S);
        set_nz(REG_X);
        break;
    case TXS: mem_imm(AL, 0, 1, REG_X, REG_RAM, OFFSET_S); break;
    case DEX: step(REG_X, SUB); break;
    case DEY: step(REG_Y, SUB); break;
    case INX: step(REG_X, ADD); break;
    case INY: step(REG_Y, ADD); break;
    case PHA:
        mem_imm(AL, 1, 1, R1, REG_RAM, OFFSET_S);
        op_imm(AL, ADD, 0, R2, REG_RAM, 0x100);
        mem_reg(0, 1, REG_A, R2, R1, 0);
        op_imm(AL, SUB, 0, R1, R1, 1);
        mem_imm(AL, 0, 1, R1, REG_RAM, OFFSET_S);
        break;
    case PLA:
        mem_imm(AL, 1, 1, R1, REG_RAM, OFFSET_S);
        op_imm(AL, ADD, 0, R2, REG_RAM, 0x100);
        op_imm(AL, ADD, 0, R1, R1, 1);
        op_imm(AL, AND, 0, R1, R1, 0xFF);
        mem_imm(AL, 0, 1, R1, REG_RAM, OFFSET_S);
        mem_reg(1, 1, REG_A, R2, R1, 0);
        set_nz(REG_A);
        break;
    }
}

/* The test of a branch's condition, and the ARM condition under which it is taken. */
static u32 branch_test(u32 code) {
    static const u8 masks[4] = {0x80, 0x40, 0x01, 0xFF}; /* N (bits 7 and 8), V, C, Z */
    u32 flag = code >> 6, mask = flag == 0 ? 0x180u : masks[flag];
    op_imm(AL, TST, 1, 0, flag == 0 || flag == 3 ? REG_NZ : REG_CV, mask);
    u32 set = (code >> 5) & 1u;
    if (flag == 3) return set ? EQ : NE; /* BEQ: Z set is the low byte 0 */
    return set ? NE : EQ;
}

/* Whether a branch back to `target` may be a polling loop: the interpreter's branch path looks
   for those, so such a branch leaves the block. */
static int may_poll(const Instruction *target, u32 after) {
    u32 distance = after - target->pc;
    return distance >= 4 && distance <= 18 && idle_reads[target->code];
}

static void emit_branch(u32 i) {
    Instruction *in = &ins[i];
    u32 after = in->pc + 2u, destination = (after + (u32)(int8_t)in->lo) & 0xFFFFu;
    u32 extra = 1u + (((destination ^ after) & 0xFF00u) != 0);
    add_cycles(static_cycles + 2);
    static_cycles = 0;
    u32 cond = branch_test(in->code);
    u32 t = in->target;
    if (t != 0xFF && t > i) {
        op_imm(cond, ADD, 0, REG_CYC, REG_CYC, extra);
        stub(cond, STUB_FORWARD, 0, 0, t, 0);
    } else if (t != 0xFF && ins[t].settled && !may_poll(&ins[t], after)) {
        stub(cond, STUB_BACK, after, extra, t, in->lo);
    } else {
        stub(cond, STUB_OUT, after, 0, 0, in->lo);
    }
}

/* A call of one of the exits above with its word. */
static void leave_through(const void *to, u32 word) {
    branch(AL, 1, to);
    emit(word);
}

static void emit_operation(Instruction *in, u32 i, u32 cycles, u32 a);

static void emit_instruction(u32 i) {
    Instruction *in = &ins[i];
    u32 extra, cycles = cycles_of(in->d, &extra);
    u32 a = in->lo | (u32)in->hi << 8;
    if (in->any_target) r2_holds = 0;
    nz_unused = in->nz_unused;
    emit_operation(in, i, cycles, a);
    nz_unused = 0;
}

static void emit_operation(Instruction *in, u32 i, u32 cycles, u32 a) {
    if (bus_access(in->d, a)) { /* all its cycles come before the access, r2 = the address */
        add_cycles(static_cycles + cycles);
        static_cycles = 0;
        set_address(R2, a);
        if (in->d.kind == READ) emit_read(in);
        else emit_store(in);
        leave_through(tr_recheck, (in->pc + 3u) | encodable(total_cycles) << 16);
        r2_holds = 0; /* tr_recheck uses r2 */
        return;
    }
    switch (in->d.kind) {
    case READ: emit_read(in); break;
    case STORE: emit_store(in); break;
    case RMW: emit_rmw(in); break;
    case IMPLIED: emit_implied(in); break;
    case BRANCH: emit_branch(i); return;
    case JUMP: leave_through(tr_leave, a | (static_cycles + cycles) << 16); return;
    case CALL: /* pushes the address of its own last byte */
        add_cycles(static_cycles + cycles);
        leave_through(tr_call, a | (in->pc + 2u) << 16);
        return;
    case RETURN:
        add_cycles(static_cycles + cycles);
        branch(AL, 0, tr_return);
        return;
    }
    static_cycles += cycles;
}

static void emit_stubs(void) {
    for (u32 k = 0; k < stub_count; k++) {
        Stub *s = &stubs[k];
        if (s->type == STUB_FORWARD) {
            branch_at(s->from, s->cond, 0, ins[s->target].label);
            continue;
        }
        branch_at(s->from, s->cond, 0, out);
        if (s->type == STUB_INTERPRET) {
            leave_through(tr_interp, s->pc | (u32)s->cycles << 16);
            continue;
        }
        if (s->type == STUB_CART_WRITE) {
            mov_reg(R0, s->target);
            leave_through(tr_store_cart, s->pc | (u32)s->cycles << 16);
            branch(AL, 0, s->resume);
            continue;
        }
        if (s->type == STUB_BACK) { /* again from the target while all of the block ends before LIM */
            op_imm(AL, ADD, 0, R1, REG_CYC, encodable(s->cycles + total_cycles));
            op_reg(AL, CMP, 1, 0, R1, REG_LIM, LSL, 0);
            op_imm(LT, ADD, 0, REG_CYC, REG_CYC, s->cycles);
            branch(LT, 0, ins[s->target].label);
        }
        leave_through(tr_branch_out, s->pc | (u32)s->offset << 16);
    }
}

/* Reads the block from `pc` on; returns how it ends, *end_pc where. */
static u32 plan(u32 pc, u32 *end_pc) {
    u32 region_end = (pc | 0x7FFu) + 1u, furthest_branch = 0;
    instruction_count = 0;
    total_cycles = 0;
    while (instruction_count < MAX_INSTRUCTIONS) {
        Decoded d = decode(memory[pc]);
        u32 length = length_of(d);
        if (pc + length > region_end) break;
        u32 lo = length > 1 ? memory[pc + 1] : 0, hi = length > 2 ? memory[pc + 2] : 0;
        *end_pc = pc;
        if (!translatable(d, pc, lo | hi << 8)) return END_INTERPRET;
        /* Runs on into a block that is there already, unless a branch before jumps past here:
           then a loop back would leave the block. */
        if (instruction_count && pc > furthest_branch && (chained = block_at(pc)) != 0) return END_CHAIN;
        /* The interpreter's branch path takes rF for the page after the branch: in this region. */
        if (d.kind == BRANCH && pc + length == region_end) return END_INTERPRET;
        u32 extra, cycles = cycles_of(d, &extra);
        if (total_cycles + cycles + extra > MAX_CYCLES) break;
        Instruction *in = &ins[instruction_count++];
        in->pc = (u16)pc;
        in->code = memory[pc];
        in->lo = (u8)lo;
        in->hi = (u8)hi;
        in->d = d;
        in->target = 0xFF;
        in->is_target = 0;
        in->any_target = 0;
        total_cycles += cycles + extra;
        if (d.kind == BRANCH && (u32)(int8_t)lo < 0x80u && pc + 2u + lo > furthest_branch)
            furthest_branch = pc + 2u + lo;
        pc += length;
        if (d.kind == JUMP || d.kind == CALL || d.kind == RETURN) return END_JUMPED;
    }
    *end_pc = pc;
    return END_GO_ON;
}

/* Whether an instruction may leave the block before it is done: an access checked as it runs. */
static int may_leave(const Instruction *in) {
    u32 a = in->lo | (u32)in->hi << 8, access = in->d.kind == READ || in->d.kind == STORE || in->d.kind == RMW;
    switch (in->d.mode) {
    case IX:
    case IY: return access;
    case AB: return (in->d.kind == READ || in->d.kind == STORE) && in_cartridge_ram(a);
    case AX:
    case AY: return access && a + 0xFFu > 0x1FFFu;
    default: return 0;
    }
}

static int sets_nz(const Instruction *in) {
    static const u8 implied[] = {TAX, TXA, TAY, TYA, TSX, DEX, DEY, INX, INY, PLA};
    if (in->d.kind == READ || in->d.kind == RMW) return 1;
    if (in->d.kind != IMPLIED) return 0;
    for (u32 k = 0; k < sizeof implied; k++)
        if (in->d.op == implied[k]) return 1;
    return 0;
}

/* N and Z that an instruction sets and a later one sets again, with nothing in between that
   reads them or may leave the block, need not be set. Branches and every way out count as
   reads. */
static void mark_unused_nz(void) {
    int needed = 1;
    for (u32 i = instruction_count; i-- > 0;) {
        Instruction *in = &ins[i];
        u32 kind = in->d.kind;
        in->nz_unused = !needed;
        if (bus_access(in->d, in->lo | (u32)in->hi << 8)) { /* the block may leave right after it */
            in->nz_unused = 0;
            needed = !sets_nz(in);
        } else if (kind == BRANCH || kind == JUMP || kind == CALL || kind == RETURN || may_leave(in)) {
            needed = 1;
        } else if (sets_nz(in)) {
            needed = 0;
        }
    }
}

/* Plans the block at pc and writes it at cache_next. Returns it, or 0 when there is nothing
   worth a block here; *full when it did not fit. */
static u32 *emit_block(u32 pc, int *full) {
    u32 end_pc = pc, end = plan(pc, &end_pc);
    *full = 0;
    /* One or two instructions before the interpreter's next one are not worth the room. */
    if (instruction_count == 0 || (end == END_INTERPRET && instruction_count < 3)) return 0;
    for (u32 i = 0; i < instruction_count; i++) {
        Instruction *in = &ins[i];
        if (in->d.kind != BRANCH) continue;
        u32 destination = (in->pc + 2u + (u32)(int8_t)in->lo) & 0xFFFFu;
        for (u32 j = 0; j < instruction_count; j++)
            if (ins[j].pc == destination) {
                in->target = (u8)j;
                ins[j].any_target = 1;
                if (j > i) ins[j].is_target = 1;
                break;
            }
    }
    mark_unused_nz();
    u32 *start = cache_next;
    out = start;
    out_limit = __tr_cache_end;
    failed = 0;
    stub_count = 0;
    static_cycles = 0;
    r2_holds = 0;
    /* Only when all of it ends before LIM; else the interpreter goes on from here. */
    op_imm(AL, ADD, 0, R1, REG_CYC, encodable(total_cycles));
    op_reg(AL, CMP, 1, 0, R1, REG_LIM, LSL, 0);
    branch(GE, 0, dispatch_checked);
    for (u32 i = 0; i < instruction_count; i++) {
        Instruction *in = &ins[i];
        if (in->is_target) {
            add_cycles(static_cycles);
            static_cycles = 0;
        }
        in->settled = static_cycles == 0;
        in->label = out;
        emit_instruction(i);
    }
    if (end == END_INTERPRET) {
        leave_through(tr_interp, end_pc | static_cycles << 16);
    } else if (end == END_GO_ON) {
        leave_through(tr_leave, end_pc | static_cycles << 16);
    } else if (end == END_CHAIN) { /* its check wants rPC at its start */
        add_cycles(static_cycles);
        set_address(REG_PC, end_pc);
        branch(AL, 0, chained);
    }
    emit_stubs();
    *full = out > out_limit;
    return failed || *full ? 0 : start;
}

static void clear(void) {
    u32 *slot = &tr_slots[0][0];
    for (u32 k = 0; k < 2 * SLOTS; k++) slot[k] = 0;
    cache_next = __tr_cache_start;
}

/* Another game: all blocks go. */
void tr_flush(void) {
    clear();
    tr_hot = HOT_FIRST;
    last_flush_frame = nes_frame_count;
}

/* The cache is full. A game whose code that runs every frame needs more room than there is
   would make blocks only to lose them again: each time the cache fills soon, an address needs
   twice as many visits before it gets a block, which keeps the room for its hottest code; when
   it lasted long, half as many (the game may have moved on to other code). */
static void full_cache(void) {
    u32 lasted = nes_frame_count - last_flush_frame;
    clear();
    if (lasted < FILLS_SOON && tr_hot < HOT_MOST) tr_hot *= 2;
    else if (lasted >= FILLS_LATE && tr_hot > HOT_FIRST) tr_hot /= 2;
    last_flush_frame = nes_frame_count;
}

/* Translates the block at `pc` (its region's bytes at fetch + address) into the cache and puts
   it in `slot`. Returns its code, or 0 when the interpreter keeps this address (for now, when
   this frame has made its blocks already). When the cache is full it starts again empty, and
   the block is planned again: it may have ended at a block that is gone. */
u32 *tr_translate(u32 pc, u32 fetch, u32 *slot) {
    int full;
    if (nes_frame_count != budget_frame) {
        budget_frame = nes_frame_count;
        blocks_this_frame = 0;
    }
    if (blocks_this_frame == BLOCKS_A_FRAME) { /* again at the next visit */
        slot[1] = tr_hot - 1;
        return 0;
    }
    blocks_this_frame++;
    slot[1] = NEVER;
    fetch_entry = fetch;
    memory = (const u8 *)fetch;
    if (!cache_next) cache_next = __tr_cache_start;
    u32 *block = emit_block(pc, &full);
    if (full) {
        u32 key = slot[0];
        full_cache();
        slot[0] = key;
        slot[1] = NEVER;
        block = emit_block(pc, &full);
    }
    if (!block) return 0;
    cache_next = out;
    slot[1] = (u32)block;
    return block;
}
