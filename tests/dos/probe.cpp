// PROBE.COM, the DOS side of the DOS tests, run in DOSBox beside krestix:
//   PROBE PAINT        fills the screen with letters in colours, with a cell
//                      of its own colour under the cursor at row 12, column 40
//   PROBE SCREEN FILE  writes the screen's 4000 bytes of video memory
//                      (B800:0000, a character and an attribute per cell)
//                      and the cursor's row and column to FILE
//   PROBE ARM N C|E|R [FF [GG]]
//                      stays resident on interrupt 21h and, at the Nth DOS
//                      call of the next program (C), raises interrupt 23h as
//                      DOS does on a Ctrl-C, or, at the Nth call on a file (E),
//                      raises interrupt 24h as DOS does on a failing disk and,
//                      when the answer is "fail", fails that call with error
//                      83; R does as E at the Nth call on a file and at every
//                      one after it, as a disk that has gone bad; W does as
//                      E with the error of a write-protected disk (DI = 0)
//                      in place of a general failure (0Ch). With FF (in
//                      hex), E and R count only the calls of DOS function FF,
//                      and with GG only those after the first call of GG;
//                      T does as E, but instead of an error it creates an
//                      empty file at the name that the call (a rename, 56h)
//                      is to give its file, and lets the call go on;
//   PROBE ARM N T FF NAME
//                      creates the empty file at NAME instead (at most 15
//                      characters), at the Nth call of function FF
//   PROBE STACK HHHH   stays resident on interrupt 21h and, at each program's
//                      end (4Ch), finds the first byte from offset HHHH (in
//                      hex, the program's BSS end) up in its segment that no
//                      longer holds the paint that the start-up put there
//                      (A5h): the deepest point that its stack reached
//   PROBE CLEAR        blanks the screen in the colour of PAINT's cursor
//                      cell and puts the cursor at the top left, so that the
//                      texts of the next program can be read from it
//   PROBE DATE FILE    writes to FILE the time and date (CX and DX, in
//                      decimal) of the last call of DOS function 5701h that
//                      the hook saw, once any ARM has put it in place: what a
//                      program gave a file as its modification time
//   PROBE TICKS FILE   appends to FILE a line of the time since midnight: the
//                      BIOS's count of timer ticks (interrupt 1Ah, 18.2 a
//                      second) and the counts of the tick under way (65536
//                      to a tick), in decimal, for the DOS benchmark
//                      (bench/dos)
//   PROBE TIMER        sets channel 0 of the timer to count down linearly
//                      (mode 2) at the BIOS's rate, so that TICKS can read
//                      the counts of the tick under way
//   PROBE MODE N       sets the BIOS video mode N (interrupt 10h, AH = 0):
//                      1 for 40 by 25 text, 3 for 80 by 25
//   PROBE REPORT FILE  disarms the hook and writes to FILE whether the armed
//                      interrupt came, at which DOS function (AH, in hex), the
//                      answer to interrupt 24h, and the name the call was
//                      given where it takes one: "fired 56 03 GLIX.NEW",
//                      "fired 3E 03", or "not fired"; after a STACK, a
//                      second line "deepest HHHH" (the last program's)
// A later ARM re-arms the resident copy. Wrong arguments end with status 255.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"

// The resident part: the hook on interrupt 21h and its state, in the code
// segment, since the hook runs while DS is the caller's.
extern "C" {
extern volatile std::uint8_t probe_armed;
extern volatile std::uint8_t probe_mode;
extern volatile std::uint8_t probe_filter;
extern volatile std::uint8_t probe_gate;
extern volatile std::uint16_t probe_countdown;
extern volatile std::uint8_t probe_answer;
extern volatile std::uint16_t probe_old_vector[2];
extern volatile std::uint16_t probe_stack_start;
extern volatile char probe_take_name[16];
void probe_hook();
extern char __bss_end[];
}

// The private functions of the resident hook: AX = FBF8h with BX = the BSS
// end of the programs to come starts the stack's measurement and answers AX =
// BFBFh; AX = FBF9h answers CX and DX
// of the last call of 5701h; AX = FBFBh with BX = N, CL =
// the mode, CH = the function counted (0 for all), DL = the function
// counted after (0 for none) and DS:SI 16 bytes that hold the name that T
// makes a file at (empty for the call's own) arms it and answers AX = BFBFh; AX = FBFAh with
// DS:DX a buffer of 16 bytes disarms it and answers AL = whether it fired, AH
// = the answer to interrupt 24h, BL = the function at which it first fired,
// and the name that call was given in the buffer (empty where the function
// takes none), with CX = the deepest point of the last program's stack (0
// when none was measured), which ends the measurement.
asm(R"(
    .text
probe_armed: .byte 0
probe_mode: .byte 0
probe_filter: .byte 0
probe_gate: .byte 0
probe_fired: .byte 0
probe_answer: .byte 0xFF
probe_function: .byte 0
probe_name: .fill 16, 1, 0
probe_countdown: .word 0
probe_set_time: .word 0
probe_set_date: .word 0
probe_old_vector: .word 0, 0
probe_take_name: .fill 16, 1, 0
probe_stack_start: .word 0
probe_deepest: .word 0
    .globl probe_armed, probe_mode, probe_filter, probe_gate, probe_countdown, probe_answer, probe_old_vector
    .globl probe_stack_start, probe_take_name
probe_hook:
    cmpb $0x4C, %ah
    jne 19f
    cmpw $0, %cs:probe_stack_start
    je 19f
    pushw %si
    movw %cs:probe_stack_start, %si
20: cmpw $0xFFFC, %si
    jae 21f
    cmpb $0xA5, (%si)
    jne 21f
    incw %si
    jmp 20b
21: movw %si, %cs:probe_deepest
    popw %si
19: cmpw $0xFBF8, %ax
    jne 22f
    movw %bx, %cs:probe_stack_start
    movw $0, %cs:probe_deepest
    movw $0xBFBF, %ax
    iretw
22: cmpw $0x5701, %ax
    jne 13f
    movw %cx, %cs:probe_set_time
    movw %dx, %cs:probe_set_date
13: cmpw $0xFBF9, %ax
    jne 14f
    movw %cs:probe_set_time, %cx
    movw %cs:probe_set_date, %dx
    iretw
14: cmpw $0xFBFB, %ax
    jne 1f
    movw %bx, %cs:probe_countdown
    movb %cl, %cs:probe_mode
    movb %ch, %cs:probe_filter
    movb %dl, %cs:probe_gate
    movb $1, %cs:probe_armed
    movb $0, %cs:probe_fired
    movb $0xFF, %cs:probe_answer
    movb $0, %cs:probe_name
    pushw %si
    pushw %di
    pushw %cx
    pushw %es
    pushw %cs
    popw %es
    movw $probe_take_name, %di
    movw $16, %cx
    cld
    rep movsb
    popw %es
    popw %cx
    popw %di
    popw %si
    movw $0xBFBF, %ax
    iretw
1:  cmpw $0xFBFA, %ax
    jne 2f
    movb $0, %cs:probe_armed
    pushfw
    pushw %si
    pushw %di
    pushw %cx
    pushw %es
    pushw %ds
    pushw %ds
    popw %es
    pushw %cs
    popw %ds
    movw $probe_name, %si
    movw %dx, %di
    movw $16, %cx
    cld
    rep movsb
    popw %ds
    popw %es
    popw %cx
    popw %di
    popw %si
    popfw
    movb %cs:probe_fired, %al
    movb %cs:probe_answer, %ah
    movb %cs:probe_function, %bl
    movw %cs:probe_deepest, %cx
    movw $0, %cs:probe_stack_start
    iretw
2:  cmpb $0, %cs:probe_armed
    je probe_chain
    cmpb $'C', %cs:probe_mode
    jne 5f
    cmpb $0x4B, %ah
    jne 6f
    jmp probe_chain
5:
    cmpb $0x3C, %ah
    jb probe_chain
    cmpb $0x44, %ah
    jbe 3f
    cmpb $0x56, %ah
    je 3f
    cmpb $0x57, %ah
    je 3f
    cmpb $0x5B, %ah
    je 3f
    cmpb $0x5C, %ah
    je 3f
    cmpb $0x68, %ah
    jne probe_chain
3:  cmpb $0, %cs:probe_gate
    je 7f
    cmpb %cs:probe_gate, %ah
    jne probe_chain
    movb $0, %cs:probe_gate
    jmp probe_chain
7:  cmpb $0, %cs:probe_filter
    je 6f
    cmpb %cs:probe_filter, %ah
    jne probe_chain
6:  decw %cs:probe_countdown
    jnz probe_chain
    movb $0, %cs:probe_armed
    cmpb $'R', %cs:probe_mode
    jne 8f
    movb $1, %cs:probe_armed
    movw $1, %cs:probe_countdown
8:  cmpb $0, %cs:probe_fired
    jne 9f
    movb $1, %cs:probe_fired
    movb %ah, %cs:probe_function
    callw probe_save_name
9:  cmpb $'C', %cs:probe_mode
    jne 17f
    int $0x23
    jmp probe_chain
17: cmpb $'T', %cs:probe_mode
    jne 4f
    pushw %ax
    pushw %bx
    pushw %cx
    pushw %dx
    pushw %ds
    cmpb $0, %cs:probe_take_name
    je 23f
    pushw %cs
    popw %ds
    movw $probe_take_name, %dx
    jmp 24f
23: pushw %es
    popw %ds
    movw %di, %dx
24: movw $0x3C00, %ax
    xorw %cx, %cx
    int $0x21
    jc 18f
    movw %ax, %bx
    movb $0x3E, %ah
    int $0x21
18: popw %ds
    popw %dx
    popw %cx
    popw %bx
    popw %ax
    jmp probe_chain
4:  pushw %ax
    pushw %di
    pushw %si
    pushw %bp
    movw $0x3900, %ax
    movw $0x000C, %di
    cmpb $'W', %cs:probe_mode
    jne 15f
    xorw %di, %di
15: int $0x24
    movb %al, %cs:probe_answer
    popw %bp
    popw %si
    popw %di
    popw %ax
    cmpb $3, %cs:probe_answer
    jne probe_chain
    movw $83, %ax
    pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)
    popw %bp
    iretw
probe_chain:
    ljmpw *%cs:probe_old_vector

# Copies the name at DS:DX, at most 15 bytes of it, into probe_name when the
# function in AH takes a name there (3Ch, 3Dh, 41h, 43h, 56h, 5Bh), and
# empties it otherwise. Keeps every register and flag.
probe_save_name:
    pushfw
    pushw %ax
    pushw %cx
    pushw %si
    pushw %di
    pushw %es
    pushw %cs
    popw %es
    movw $probe_name, %di
    movb $0, %es:(%di)
    cmpb $0x3C, %ah
    je 10f
    cmpb $0x3D, %ah
    je 10f
    cmpb $0x41, %ah
    je 10f
    cmpb $0x43, %ah
    je 10f
    cmpb $0x56, %ah
    je 10f
    cmpb $0x5B, %ah
    jne 12f
10: movw %dx, %si
    movw $15, %cx
    cld
11: lodsb
    stosb
    testb %al, %al
    jz 12f
    loop 11b
    movb $0, %es:(%di)
12: popw %es
    popw %di
    popw %si
    popw %cx
    popw %ax
    popfw
    retw
)");

namespace {

constexpr int SCREEN_CELLS = 80 * 25;
constexpr std::uint16_t VIDEO_SEGMENT = 0xB800;
constexpr std::uint8_t PAINT_ATTRIBUTE = 0x1E;
constexpr std::uint8_t CURSOR_ATTRIBUTE = 0x4F;
constexpr std::uint8_t CURSOR_ROW = 12;
constexpr std::uint8_t CURSOR_COLUMN = 40;
constexpr int WRONG_ARGUMENTS = 255;

char screen[2 * SCREEN_CELLS + 2];

// Copies count bytes between video memory and the program's data: from
// video memory when reading is set, into it otherwise.
void move_video(bool reading, char* data, std::uint16_t count)
{
    auto data_offset = offset_of(data);
    std::uint16_t video_offset = 0;
    if (reading) {
        asm volatile("cld\n\tpushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                     : "+S"(video_offset), "+D"(data_offset), "+c"(count)
                     : "r"(VIDEO_SEGMENT)
                     : "memory");
    } else {
        asm volatile("cld\n\tpushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                     : "+S"(data_offset), "+D"(video_offset), "+c"(count)
                     : "r"(VIDEO_SEGMENT)
                     : "memory");
    }
}

// Fills the screen as PAINT says and puts the cursor on its cell. Returns 0.
int paint()
{
    for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
        screen[2 * cell] = static_cast<char>('a' + cell % 26);
        screen[2 * cell + 1] = static_cast<char>(PAINT_ATTRIBUTE);
    }
    screen[2 * (CURSOR_ROW * 80 + CURSOR_COLUMN) + 1] = static_cast<char>(CURSOR_ATTRIBUTE);
    move_video(false, screen, 2 * SCREEN_CELLS);
    DosRegisters cursor{0x0200, 0, 0, static_cast<std::uint16_t>(CURSOR_ROW << 8 | CURSOR_COLUMN), 0, 0};
    bios_video_call(cursor);
    return 0;
}

// Blanks the screen in CURSOR_ATTRIBUTE and puts the cursor at the top left.
// Returns 0.
int clear()
{
    DosRegisters window{0x0600, CURSOR_ATTRIBUTE << 8, 0, 0x184F, 0, 0};
    bios_video_call(window);
    DosRegisters cursor{0x0200, 0, 0, 0, 0, 0};
    bios_video_call(cursor);
    return 0;
}

// The hexadecimal digit of the low four bits of value.
char hex_digit(unsigned int value)
{
    return "0123456789ABCDEF"[value & 0xF];
}

// Writes video memory and the cursor to the new file name. Returns 0, or 1
// when the file cannot be written.
int save_screen(const char* name)
{
    move_video(true, screen, 2 * SCREEN_CELLS);
    DosRegisters cursor{0x0300, 0, 0, 0, 0, 0};
    bios_video_call(cursor);
    screen[2 * SCREEN_CELLS] = static_cast<char>(cursor.dx >> 8);
    screen[2 * SCREEN_CELLS + 1] = static_cast<char>(cursor.dx & 0xFF);
    DosRegisters create{0x3C00, 0, 0, offset_of(name), 0, 0};
    if (!dos_call(create)) {
        return 1;
    }
    std::FILE* file = stream_on_handle(create.ax);
    const bool written = file != nullptr && std::fwrite(screen, 1, sizeof screen, file) == sizeof screen;
    return file != nullptr && std::fclose(file) == 0 && written ? 0 : 1;
}

// Puts into value the number that text gives in base (10 or 16), which must
// be 1 to 65535 and at most most. Returns false when text is no such number.
bool parse_number(const char* text, unsigned int base, unsigned int most, std::uint16_t& value)
{
    unsigned int number = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        unsigned int digit_value = 16;
        if (*digit >= '0' && *digit <= '9') {
            digit_value = static_cast<unsigned int>(*digit - '0');
        } else if (*digit >= 'A' && *digit <= 'F') {
            digit_value = static_cast<unsigned int>(*digit - 'A' + 10);
        }
        if (digit_value >= base || number > (most - digit_value) / base) {
            return false;
        }
        number = number * base + digit_value;
    }
    value = static_cast<std::uint16_t>(number);
    return number != 0;
}

// Puts the hook on interrupt 21h and ends the program, keeping it resident.
[[noreturn]] void stay_resident()
{
    std::uint16_t old_offset = 0;
    std::uint16_t old_segment = 0;
    asm volatile("pushw %%es\n\tmovw $0x3521, %%ax\n\tint $0x21\n\tmovw %%es, %%ax\n\tpopw %%es"
                 : "=a"(old_segment), "=b"(old_offset)
                 :
                 : "memory");
    probe_old_vector[0] = old_offset;
    probe_old_vector[1] = old_segment;
    DosRegisters hook{0x2521, 0, 0, offset_of(reinterpret_cast<const void*>(probe_hook)), 0, 0};
    static_cast<void>(dos_call(hook));
    const auto paragraphs = static_cast<std::uint16_t>((offset_of(__bss_end) + 15u) >> 4);
    DosRegisters stay{0x3100, 0, 0, paragraphs, 0, 0};
    static_cast<void>(dos_call(stay));
    std::exit(0);
}

// Arms the hook for the count_text-th call in mode_text (C, E, R, T or W), of
// the function filter_text alone and after the first call of gate_text where
// they are given (E, R, T and W only): the resident copy, when there is one, and
// otherwise this program, which then stays resident. Returns 0, or
// WRONG_ARGUMENTS.
int arm(const char* count_text, const char* mode_text, const char* filter_text, const char* gate_text)
{
    std::uint16_t count = 0;
    std::uint16_t filter = 0;
    std::uint16_t gate = 0;
    const char mode = mode_text[0];
    char take_name[sizeof probe_take_name] = "";
    if (mode == 'T' && gate_text != nullptr) {
        if (std::strlen(gate_text) >= sizeof take_name) {
            return WRONG_ARGUMENTS;
        }
        std::memcpy(take_name, gate_text, std::strlen(gate_text) + 1);
        gate_text = nullptr;
    }
    if (!parse_number(count_text, 10, 0xFFFE, count) ||
        (mode != 'C' && mode != 'E' && mode != 'R' && mode != 'T' && mode != 'W') || mode_text[1] != '\0' ||
        (filter_text != nullptr && (mode == 'C' || !parse_number(filter_text, 16, 0xFF, filter))) ||
        (gate_text != nullptr && !parse_number(gate_text, 16, 0xFF, gate))) {
        return WRONG_ARGUMENTS;
    }
    // In C mode the exit of this program is the first call that the hook
    // counts; the shell's EXEC (4Bh) that starts the next program is not its.
    const auto countdown = static_cast<std::uint16_t>(mode == 'C' ? count + 1 : count);
    DosRegisters resident{0xFBFB,
                          countdown,
                          static_cast<std::uint16_t>(filter << 8 | static_cast<std::uint8_t>(mode)),
                          gate,
                          offset_of(take_name),
                          0};
    static_cast<void>(dos_call(resident));
    if (resident.ax == 0xBFBF) {
        return 0;
    }
    probe_countdown = countdown;
    probe_mode = static_cast<std::uint8_t>(mode);
    probe_filter = static_cast<std::uint8_t>(filter);
    probe_gate = static_cast<std::uint8_t>(gate);
    for (std::size_t index = 0; index < sizeof take_name; ++index) {
        probe_take_name[index] = take_name[index];
    }
    probe_armed = 1;
    stay_resident();
}

// Starts the measurement of the stack of the programs to come, from the BSS
// end start_text (in hex): in the resident copy, when there is one, and
// otherwise in this program, which then stays resident. Returns 0, or
// WRONG_ARGUMENTS.
int measure_stack(const char* start_text)
{
    std::uint16_t start = 0;
    if (!parse_number(start_text, 16, 0xFFFB, start)) {
        return WRONG_ARGUMENTS;
    }
    DosRegisters resident{0xFBF8, start, 0, 0, 0, 0};
    static_cast<void>(dos_call(resident));
    if (resident.ax == 0xBFBF) {
        return 0;
    }
    probe_stack_start = start;
    stay_resident();
}

// Disarms the hook and writes what it saw to the new file name. Returns 0,
// or 1 when the file cannot be written.
int report(const char* name)
{
    char called_name[16];
    DosRegisters query{0xFBFA, 0, 0, offset_of(called_name), 0, 0};
    static_cast<void>(dos_call(query));
    called_name[sizeof called_name - 1] = '\0';
    char text[64];
    int length = (query.ax & 0xFF) == 1
                     ? std::snprintf(text, sizeof text, "fired %c%c %c%c%s%s\r\n", hex_digit(query.bx >> 4),
                                     hex_digit(query.bx), hex_digit(query.ax >> 12), hex_digit(query.ax >> 8),
                                     called_name[0] == '\0' ? "" : " ", called_name)
                     : std::snprintf(text, sizeof text, "not fired\r\n");
    if (query.cx != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "deepest %c%c%c%c\r\n",
                                hex_digit(query.cx >> 12), hex_digit(query.cx >> 8), hex_digit(query.cx >> 4),
                                hex_digit(query.cx));
    }
    DosRegisters create{0x3C00, 0, 0, offset_of(name), 0, 0};
    if (!dos_call(create)) {
        return 1;
    }
    std::FILE* file = stream_on_handle(create.ax);
    const auto size = static_cast<std::size_t>(length);
    const bool written = file != nullptr && std::fwrite(text, 1, size, file) == size;
    return file != nullptr && std::fclose(file) == 0 && written ? 0 : 1;
}

// Writes the time and date of the last 5701h call to the new file name.
// Returns 0, or 1 when the file cannot be written.
int save_date(const char* name)
{
    DosRegisters query{0xFBF9, 0, 0, 0, 0, 0};
    static_cast<void>(dos_call(query));
    char text[24];
    const auto size = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%u %u\r\n", query.cx, query.dx));
    DosRegisters create{0x3C00, 0, 0, offset_of(name), 0, 0};
    if (!dos_call(create)) {
        return 1;
    }
    std::FILE* file = stream_on_handle(create.ax);
    const bool written = file != nullptr && std::fwrite(text, 1, size, file) == size;
    return file != nullptr && std::fclose(file) == 0 && written ? 0 : 1;
}

// Appends the BIOS's tick count to the file name, made when it is missing.
// Returns 0, or 1 when the file cannot be written.
int append_ticks(const char* name)
{
    // The tick count read on both sides of the latched counter: where the
    // two differ, a tick ended in between, and the reading is made again.
    std::uint32_t ticks = 0;
    std::uint32_t after = 0;
    std::uint16_t counter = 0;
    do {
        std::uint16_t high = 0;
        std::uint16_t low = 0;
        asm volatile("int $0x1A" : "=c"(high), "=d"(low) : "a"(0) : "cc");
        ticks = static_cast<std::uint32_t>(high) << 16 | low;
        asm volatile("movb $0, %%al\n\t"
                     "outb %%al, $0x43\n\t"
                     "inb $0x40, %%al\n\t"
                     "movb %%al, %%ah\n\t"
                     "inb $0x40, %%al\n\t"
                     "xchgb %%al, %%ah"
                     : "=a"(counter)
                     :
                     : "cc");
        asm volatile("int $0x1A" : "=c"(high), "=d"(low) : "a"(0) : "cc");
        after = static_cast<std::uint32_t>(high) << 16 | low;
    } while (after != ticks);
    // The counter runs down from 65536 (read as 0) to 1 in each tick.
    const std::uint32_t counts = 65536U - (counter == 0 ? 65536U : counter);
    char text[24];
    const auto size = static_cast<std::size_t>(std::snprintf(
        text, sizeof text, "%u %u\r\n", static_cast<unsigned int>(ticks), static_cast<unsigned int>(counts)));
    DosRegisters open{0x3D01, 0, 0, offset_of(name), 0, 0};
    if (!dos_call(open)) {
        open = DosRegisters{0x3C00, 0, 0, offset_of(name), 0, 0};
        if (!dos_call(open)) {
            return 1;
        }
    }
    DosRegisters end{0x4202, open.ax, 0, 0, 0, 0};
    std::FILE* file = stream_on_handle(open.ax);
    const bool written = file != nullptr && dos_call(end) && std::fwrite(text, 1, size, file) == size;
    return file != nullptr && std::fclose(file) == 0 && written ? 0 : 1;
}

// Sets channel 0 of the timer to mode 2 (rate generator) with the BIOS's
// divisor, 65536: the same 18.2 ticks a second, with a counter that runs
// down once in each. Returns 0.
int set_timer()
{
    asm volatile("movb $0x34, %%al\n\t"
                 "outb %%al, $0x43\n\t"
                 "movb $0, %%al\n\t"
                 "outb %%al, $0x40\n\t"
                 "outb %%al, $0x40"
                 :
                 :
                 : "eax", "cc");
    return 0;
}

// Sets the BIOS video mode that text gives (1 to 19). Returns 0, or
// WRONG_ARGUMENTS.
int set_mode(const char* text)
{
    std::uint16_t mode = 0;
    if (!parse_number(text, 10, 19, mode)) {
        return WRONG_ARGUMENTS;
    }
    DosRegisters registers{mode, 0, 0, 0, 0, 0};
    bios_video_call(registers);
    return 0;
}

} // namespace

// Runs the command that the arguments name.
int main(int argument_count, char** arguments)
{
    if (argument_count == 2 && std::strcmp(arguments[1], "PAINT") == 0) {
        return paint();
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "SCREEN") == 0) {
        return save_screen(arguments[2]);
    }
    if (argument_count >= 4 && argument_count <= 6 && std::strcmp(arguments[1], "ARM") == 0) {
        return arm(arguments[2], arguments[3], argument_count >= 5 ? arguments[4] : nullptr,
                   argument_count == 6 ? arguments[5] : nullptr);
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "STACK") == 0) {
        return measure_stack(arguments[2]);
    }
    if (argument_count == 2 && std::strcmp(arguments[1], "CLEAR") == 0) {
        return clear();
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "DATE") == 0) {
        return save_date(arguments[2]);
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "TICKS") == 0) {
        return append_ticks(arguments[2]);
    }
    if (argument_count == 2 && std::strcmp(arguments[1], "TIMER") == 0) {
        return set_timer();
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "MODE") == 0) {
        return set_mode(arguments[2]);
    }
    if (argument_count == 3 && std::strcmp(arguments[1], "REPORT") == 0) {
        return report(arguments[2]);
    }
    return WRONG_ARGUMENTS;
}
