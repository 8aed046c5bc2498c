/*
 * scrivel-preview: renders a text with dazurivedi and writes it as a PNG.
 * Uses only the public API (and cairo to write the PNG); the rendered words
 * are read through the library's pixel format descriptors.
 */
#include <errno.h>
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cairo.h>

#include "dazurivedi.h"
#include "scrivel/format.h"

// Returned for bad options and unusable palette files, so that a calling script can tell a wrong
// command line from the status 1 of a failed drawing.
#define EXIT_USAGE 2

// Entries 0, 1 and 2 must stay transparent, black and white: main's default background, outline
// and text colours in the indexed formats are these indices. A change in the number of entries
// must also change the palette_size of 16 set in main.
static const uint32_t builtin_palette[16] = {
    0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFFE01B24, 0xFF2EC27E, 0xFF1C71D8, 0xFFF6D32D, 0xFF33C7DE,
    0xFFC061CB, 0xFF5E5C64, 0xFFC0BFBC, 0xFF865E3C, 0x80000000, 0x80FFFFFF, 0xFFFF7800, 0xFF241F31,
};

static void usage(FILE *out) {
    fprintf(out,
            "usage: scrivel-preview [options] [TEXT]\n"
            "Renders TEXT (or standard input when TEXT is absent or \"-\") to a PNG.\n"
            "  -o, --output FILE        PNG to write (default preview.png)\n"
            "  -s, --size N             font size, 0..4294967295 (default 48)\n"
            "  -r, --rotation DEG       rotation in degrees, -180..180 (default 0)\n"
            "  -c, --font-color C       text colour: 0xAARRGGBB, or a palette index\n"
            "  -l, --outline-color C    outline colour\n"
            "  -b, --bg-color C         background colour\n"
            "  -f, --format F           argb32 (default), index8 or index4\n"
            "  -p, --palette FILE       palette for the indexed formats: one colour\n"
            "                           (0xAARRGGBB) per line, line n is index n;\n"
            "                           default: a built-in 16-colour palette\n"
            "  -e, --escapes            turn \\n in TEXT into line breaks and \\\\ into a\n"
            "                           backslash (as scriveloverlay's text does)\n"
            "  -a, --align A            left (default), center, right or start (each\n"
            "                           line by its direction) for multi-line texts\n"
            "  -S, --spacing S          font (default: glyphs where the font's own\n"
            "                           advances put them) or runs (glyph runs two\n"
            "                           outline margins apart, hinted advances)\n"
            "  -F, --font INDEX=FILE    draw font index INDEX from FILE instead of its\n"
            "                           built-in file (repeatable; the README lists the\n"
            "                           indices: 12 Latin, 17 catch-all, 18 Devanagari...)\n"
            "  -h, --help               show this help\n"
            "Colours default to white text, black outline, transparent background\n"
            "(indices 2, 1 and 0 of the built-in palette in the indexed formats).\n"
            "The library's messages go to standard error. Exit status: 0 drawn, 1 the\n"
            "library failed or reported an error (the image is written when it could\n"
            "be drawn), 2 bad options.\n");
}

// Hands back the exit status, so that main can report and leave in one step with "return
// bad(...)".
static int bad(const char *what, const char *value) {
    fprintf(stderr, "scrivel-preview: invalid %s: '%s'\n", what, value);
    fprintf(stderr, "Try 'scrivel-preview --help'.\n");
    return EXIT_USAGE;
}

// Returns 1 and sets *out only when the whole string is a number that fits 32 bits; otherwise
// returns 0 and leaves *out alone. Base 0 lets the prefix choose the base: "0x10" is 16, "10" is
// 10 and "010" is octal 8.
static int parse_u32(const char *s, uint32_t *out) {
    char *end;
    errno = 0;
    // strtoull accepts a minus sign and wraps the value, so "-18446744073709551615" would come out
    // as 1. An empty string would pass the *end test below and count as 0.
    if (*s == '-' || *s == '\0') return 0;
    unsigned long long v = strtoull(s, &end, 0);
    // errno catches values too large for 64 bits, *end catches trailing characters as in "12px",
    // and the last test catches what fits 64 bits but not 32.
    if (errno || *end || v > 0xFFFFFFFFull) return 0;
    *out = (uint32_t)v;
    return 1;
}

// The signed counterpart of parse_u32, in decimal only. It checks just the range of int32_t: a
// rotation of 200 passes here, although the help gives -180..180.
static int parse_i32(const char *s, int32_t *out) {
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || *s == '\0' || *end || v < INT32_MIN || v > INT32_MAX) return 0;
    *out = (int32_t)v;
    return 1;
}

// Returns a terminated string that the caller frees, or NULL when memory runs out.
static char *read_all(FILE *in) {
    size_t cap = 4096, len = 0;
    char *buf = static_cast<char *>(malloc(cap));
    if (!buf) return NULL;
    size_t n;
    // One byte is always held back for the terminator: the first read asks for at most 4095 of the
    // 4096 bytes.
    while ((n = fread(buf + len, 1, cap - len - 1, in)) > 0) {
        len += n;
        // The buffer must grow before it is full up to the held-back byte, or the next fread would
        // ask for 0 bytes, return 0 and look like the end of the input. With len 4095 and cap 4096
        // it grows to 8192.
        if (cap - len <= 1) {
            // The result goes into a second pointer because a failed realloc leaves the old block
            // allocated, and buf is still needed to free it.
            char *grown = static_cast<char *>(realloc(buf, cap * 2));
            if (!grown) {
                free(buf);
                return NULL;
            }
            buf = grown;
            cap *= 2;
        }
    }
    // The read size above leaves room for this byte, also when the input is empty and len is 0.
    buf[len] = '\0';
    /* A trailing newline from echo or a file is not an extra empty line. */
    if (len > 0 && buf[len - 1] == '\n') buf[len - 1] = '\0';
    return buf;
}

/* \n becomes a line break and \\ a backslash, as in scriveloverlay's text. */
static void unescape(char *s) {
    // Rewriting in place works because two characters become one and no character becomes two, so
    // w never gets ahead of r.
    char *w = s;
    for (const char *r = s; *r; r++) {
        // Other pairs, such as \t, and a lone backslash at the end stay as they are; in the latter
        // case r[1] is the terminator, which matches neither test.
        if (r[0] == '\\' && (r[1] == 'n' || r[1] == '\\')) {
            *w++ = r[1] == 'n' ? '\n' : '\\';
            // Skips the second character of the pair, so it cannot start another one: backslash,
            // backslash, n gives a backslash and an n, not a line break.
            r++;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
}

/* Every library message goes to standard error; an error-level one makes
 * the exit status 1. */
static int library_errors = 0;
// The flag is only ever set, not cleared, so one message of priority 0 to 3 is enough, whatever
// follows it. Main reads it after the PNG is written.
static void print_message(int priority, const char *text, void *) {
    // Newlines at the end are dropped and one is printed, so a message takes the same form whether
    // or not it brought its own.
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') length--;
    fprintf(stderr, "%.*s\n", (int)length, text);
    if (priority <= 3 /* LOG_ERR */) library_errors = 1;
}

/* Reads a palette file; returns the number of entries or -1. */
static int read_palette(const char *path, uint32_t *colors) {
    // colors must have room for 256 entries. Blank lines and lines starting with # take no index,
    // so only colour lines count. A file without any colour gives 0, which main refuses just like
    // -1.
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    int n = 0;
    while (fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\n' || *p == '#' || *p == '\0') continue;
        // Cuts the line after its first word, so "0xFF00FF00 # green" leaves "0xFF00FF00" for
        // parse_u32, which accepts no trailing characters.
        p[strcspn(p, " \t\r\n#")] = '\0';
        uint32_t c;
        // The count is tested before the store below, so a 257th colour rejects the file instead
        // of writing past the array.
        if (n == 256 || !parse_u32(p, &c)) {
            fclose(f);
            return -1;
        }
        colors[n++] = c;
    }
    fclose(f);
    return n;
}

int main(int argc, char **argv) {
    // With a null flag field getopt_long returns the letter in the last field, so long and short
    // options share the cases below. A new option needs its letter here, in the short option
    // string and in the switch.
    static const struct option options[] = {
        {"output", required_argument, 0, 'o'},        {"size", required_argument, 0, 's'},
        {"rotation", required_argument, 0, 'r'},      {"font-color", required_argument, 0, 'c'},
        {"outline-color", required_argument, 0, 'l'}, {"bg-color", required_argument, 0, 'b'},
        {"format", required_argument, 0, 'f'},        {"palette", required_argument, 0, 'p'},
        {"escapes", no_argument, 0, 'e'},             {"help", no_argument, 0, 'h'},
        {"font", required_argument, 0, 'F'},          {"align", required_argument, 0, 'a'},
        {"spacing", required_argument, 0, 'S'},
        {0, 0, 0, 0},
    };
    const char *output = "preview.png", *palette_path = NULL;
    uint32_t size = 48, font_color = 0, outline_color = 0, bg_color = 0;
    // These tell a colour given as 0 from one not given: "-c 0" keeps 0, while no -c takes the
    // default of the format, which is known only once all options are read.
    int has_font = 0, has_outline = 0, has_bg = 0, escapes = 0;
    int32_t rotation = 0;
    uint32_t alignment = SCRIVEL_LINE_ALIGN_LEFT;
    uint32_t spacing = SCRIVEL_SPACING_FONT;
    scrivel_format_t format = SCRIVEL_FORMAT_ARGB32;
    enum { MAX_FONT_FILES = 32 };
    uint32_t font_indices[MAX_FONT_FILES];
    const char *font_files[MAX_FONT_FILES];
    int font_count = 0;
    int opt;
    // Silences getopt's own messages. The colon that opens the option string makes a missing value
    // return ':' rather than '?', so the two errors get separate texts.
    opterr = 0;
    while ((opt = getopt_long(argc, argv, ":o:s:r:c:l:b:f:p:F:a:S:eh", options, NULL)) != -1) {
        switch (opt) {
        case 'o': output = optarg; break;
        case 's': if (!parse_u32(optarg, &size)) return bad("font size", optarg); break;
        case 'r': if (!parse_i32(optarg, &rotation)) return bad("rotation", optarg); break;
        case 'c': if (!parse_u32(optarg, &font_color)) return bad("font colour", optarg); has_font = 1; break;
        case 'l': if (!parse_u32(optarg, &outline_color)) return bad("outline colour", optarg); has_outline = 1; break;
        case 'b': if (!parse_u32(optarg, &bg_color)) return bad("background colour", optarg); has_bg = 1; break;
        case 'f':
            if (!strcmp(optarg, "argb32")) format = SCRIVEL_FORMAT_ARGB32;
            else if (!strcmp(optarg, "index8")) format = SCRIVEL_FORMAT_INDEX8;
            else if (!strcmp(optarg, "index4")) format = SCRIVEL_FORMAT_INDEX4;
            else return bad("format (argb32, index8 or index4)", optarg);
            break;
        case 'p': palette_path = optarg; break;
        case 'a':
            if (!strcmp(optarg, "left")) alignment = SCRIVEL_LINE_ALIGN_LEFT;
            else if (!strcmp(optarg, "center")) alignment = SCRIVEL_LINE_ALIGN_CENTER;
            else if (!strcmp(optarg, "right")) alignment = SCRIVEL_LINE_ALIGN_RIGHT;
            else if (!strcmp(optarg, "start")) alignment = SCRIVEL_LINE_ALIGN_START;
            else return bad("alignment (left, center, right or start)", optarg);
            break;
        case 'S':
            if (!strcmp(optarg, "font")) spacing = SCRIVEL_SPACING_FONT;
            else if (!strcmp(optarg, "runs")) spacing = SCRIVEL_SPACING_RUNS;
            else return bad("spacing (font or runs)", optarg);
            break;
        case 'e': escapes = 1; break;
        case 'F': {
            // Splits at the first '=', so the path may itself contain one: "12=a=b.ttf" is index
            // 12 and file "a=b.ttf".
            char *equals = strchr(optarg, '=');
            if (!equals || equals[1] == '\0' || font_count == MAX_FONT_FILES) return bad("font (INDEX=FILE)", optarg);
            *equals = '\0';
            // The '=' is a terminator during this call so that parse_u32 sees the index alone. It
            // is put back before bad() prints the whole argument.
            const int parsed = parse_u32(optarg, &font_indices[font_count]);
            *equals = '=';
            if (!parsed) return bad("font index", optarg);
            // Points into argv, which lasts as long as main, so nothing is copied or freed.
            font_files[font_count++] = equals + 1;
            break;
        }
        case 'h': usage(stdout); return 0;
        case ':':
            fprintf(stderr, "scrivel-preview: option '%s' needs a value\n", argv[optind - 1]);
            return EXIT_USAGE;
        default:
            fprintf(stderr, "scrivel-preview: unknown option '%s'\n", argv[optind - 1]);
            fprintf(stderr, "Try 'scrivel-preview --help'.\n");
            return EXIT_USAGE;
        }
    }
    if (argc - optind > 1) {
        fprintf(stderr, "scrivel-preview: give the text as one argument (quote it)\n");
        return EXIT_USAGE;
    }
    // Tested after the loop because --format may follow --palette on the command line.
    if (palette_path && format == SCRIVEL_FORMAT_ARGB32)
        return bad("option: --palette needs an indexed --format", palette_path);

    char *text = NULL;
    if (optind < argc && strcmp(argv[optind], "-") != 0) {
        // A copy on the heap, so that unescape may write to it and the free at the end fits both
        // sources of the text.
        text = strdup(argv[optind]);
    } else {
        text = read_all(stdin);
    }
    if (!text) {
        fprintf(stderr, "scrivel-preview: out of memory\n");
        return 1;
    }
    if (escapes) unescape(text);
    // Set before scrivel_init so that messages from the setup calls are also printed and counted.
    scrivel_set_message_callback(print_message, NULL);

    // Has 256 entries whatever the palette's size, and those not filled stay transparent when
    // pixels are turned back into colours.
    uint32_t palette[256] = {0};
    uint32_t palette_size = 16;
    memcpy(palette, builtin_palette, sizeof builtin_palette);
    if (palette_path) {
        int n = read_palette(palette_path, palette);
        // Leaves directly, not through done, so the text, the only thing allocated so far, is
        // freed here.
        if (n <= 0) {
            free(text);
            return bad("palette file", palette_path);
        }
        palette_size = (uint32_t)n;
    }
    if (format == SCRIVEL_FORMAT_ARGB32) {
        if (!has_font) font_color = 0xFFFFFFFF;
        if (!has_outline) outline_color = 0xFF000000;
        if (!has_bg) bg_color = 0;
    } else {
        if (!has_font) font_color = 2;
        if (!has_outline) outline_color = 1;
        if (!has_bg) bg_color = 0;
    }

    // Stays 1 on every path that stops early; only a written PNG can turn it to 0.
    int status = 1;
    scrivel_t *ctx = NULL;
    scrivel_shape_t *shape = NULL;
    uint32_t *pixels = NULL, *argb = NULL;
    int32_t rc = scrivel_init(&ctx, format);
    // fail prints the text for rc and runs on into done. Steps that have printed a message of
    // their own jump to done instead, so that an error is not reported twice.
    if (rc != SCRIVEL_OK) goto fail;
    for (int i = 0; i < font_count; i++) {
        rc = scrivel_set_font_file(ctx, font_indices[i], font_files[i]);
        if (rc != SCRIVEL_OK) {
            fprintf(stderr, "scrivel-preview: font %u from %s: %s\n", font_indices[i], font_files[i],
                    scrivel_err_to_str(rc));
            goto done;
        }
    }
    if (format != SCRIVEL_FORMAT_ARGB32) {
        rc = scrivel_set_palette(ctx, palette_size, 0, palette);
        if (rc != SCRIVEL_OK) goto fail;
    }
    scrivel_shape_create(ctx, &shape);
    scrivel_shape_set_text(shape, text);
    scrivel_shape_set_fontsize(shape, size);
    scrivel_shape_set_rotation(shape, rotation);
    scrivel_shape_set_font_color(shape, font_color);
    scrivel_shape_set_outline_color(shape, outline_color);
    scrivel_shape_set_bg_color(shape, bg_color);
    scrivel_shape_set_line_alignment(shape, alignment);
    scrivel_shape_set_spacing(shape, spacing);
    rc = scrivel_shape_update(shape);
    if (rc != SCRIVEL_OK) goto fail;

    {
        // iw and ih size the library's buffer in 32-bit words, bw and bh the picture in pixels.
        // The two widths must not be swapped: rows start iw words apart in pixels, but bw words
        // apart in argb.
        const int iw = scrivel_shape_get_int_width(shape), ih = scrivel_shape_get_int_height(shape);
        const int bw = scrivel_shape_get_buffer_width(shape), bh = scrivel_shape_get_buffer_height(shape);
        // The extra word keeps the size above 0 for an empty shape, as malloc(0) may return NULL
        // and would be taken for a lack of memory. The casts make the product size_t: 50000 x
        // 50000 would overflow an int.
        pixels = static_cast<uint32_t *>(malloc((size_t)iw * (size_t)ih * sizeof *pixels + sizeof *pixels));
        argb = static_cast<uint32_t *>(malloc((size_t)bw * (size_t)bh * sizeof *argb + sizeof *argb));
        if (!pixels || !argb) {
            fprintf(stderr, "scrivel-preview: out of memory for a %d x %d image\n", bw, bh);
            goto done;
        }
        rc = scrivel_shape_render(shape, pixels);
        if (rc != SCRIVEL_OK) goto fail;
        /* Indexed pixels go back to colours through the palette. */
        const PixelFormat &pixel = kPixelFormats[format];
        for (int y = 0; y < bh; y++) {
            for (int x = 0; x < bw; x++) {
                const uint32_t value = pixel.get(pixels + (size_t)y * iw, x);
                // cairo's ARGB32 holds colours multiplied by their alpha, so palette colours are
                // converted first: half-transparent white, 0x80FFFFFF, is 0x80808080 in that form.
                // Words of the argb32 format are passed on unchanged.
                argb[(size_t)y * bw + x] = pixel.indexed ? premultiply(palette[value]) : value;
            }
        }
        // An empty shape ends with status 1 and no file.
        if (bw == 0 || bh == 0) {
            fprintf(stderr, "scrivel-preview: nothing to draw (the shape is %d x %d)\n", bw, bh);
            goto done;
        }
        // The surface uses argb itself, without a copy, so argb must outlive it. The stride is bw
        // * 4 because the rows were packed without padding.
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            (unsigned char *)argb, CAIRO_FORMAT_ARGB32, bw, bh, bw * 4);
        // A surface that could not be created reports its error here too, so creation needs no
        // test of its own.
        cairo_status_t written = cairo_surface_write_to_png(surface, output);
        cairo_surface_destroy(surface);
        if (written != CAIRO_STATUS_SUCCESS) {
            fprintf(stderr, "scrivel-preview: cannot write %s: %s\n", output, cairo_status_to_string(written));
            goto done;
        }
        printf("%s: %d x %d pixels\n", output, bw, bh);
        // An error-level message gives status 1 even though the image was written.
        status = library_errors ? 1 : 0;
    }
    goto done;
fail:
    fprintf(stderr, "scrivel-preview: %s\n", scrivel_err_to_str(rc));
done:
    // Reached from every stage, so the pointers start as NULL, which free ignores. The shape was
    // created from the context and goes before it.
    free(argb);
    free(pixels);
    scrivel_shape_destroy(shape);
    scrivel_destroy(ctx);
    free(text);
    return status;
}
