/* Where the GBA build keeps data: ARM code in IWRAM reaches IWRAM fastest, but IWRAM is small, so
   tables that are not touched on every instruction stay in EWRAM. The host build ignores this. */
#ifndef CARTSMITH_NES_PLACEMENT_H
#define CARTSMITH_NES_PLACEMENT_H

#ifdef __arm__
#define NES_SECTION(name) __attribute__((section(name)))
#else
#define NES_SECTION(name)
#endif

#define NES_IWRAM_DATA NES_SECTION(".iwram_bss")
#define NES_EWRAM_DATA NES_SECTION(".ewram_bss")
/* Code of the IWRAM files that runs once a game (power-on, reset) or a frame, or seldom: kept in
   EWRAM, where IWRAM's room is better spent on the code that runs all the time. */
#define NES_COLD NES_SECTION(".text_rare")

#endif
