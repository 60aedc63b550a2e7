#include "reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "testing/expected.h"
#include "testing/fake_platform.h"
#include "writer.h"

namespace morvatel {
namespace {

using namespace morvatel::expected;

using namespace std::string_literals;

const char* flaw_name(record_flaw flaw)
{
    switch (flaw) {
        case record_flaw::none:
            return "none";
        case record_flaw::name_equals:
            return "name holds =";
        case record_flaw::name_underscore:
            return "name holds _";
        case record_flaw::name_zero:
            return "name holds 00";
        case record_flaw::name_long:
            return "name too long";
        case record_flaw::value_zero:
            return "value holds 00";
        case record_flaw::value_return:
            return "value holds CR";
        case record_flaw::too_long:
            return "too long";
    }
    return "?";
}

const char* damage_name(file_damage damage)
{
    switch (damage) {
        case file_damage::none:
            return "none";
        case file_damage::no_start_mark:
            return "no start mark";
        case file_damage::no_separator:
            return "no separator";
        case file_damage::cut:
            return "cut";
    }
    return "?";
}

struct reading {
    std::string text;    // every line put
    std::string events;  // every event but need_input, one a line
};

// Reads `file` through the streams of a run, each read returning at most
// `read_chunk` bytes (0: as many as asked), and puts the lines through an
// output buffer of `out_size` bytes.
reading read_back(const std::string& file, size_t read_chunk, size_t out_size)
{
    fake_platform os;
    os.files["in"] = file;
    os.read_chunk = read_chunk;
    const open_result in_file = os.open_read("in");
    const open_result out_file = os.open_write("out");
    std::vector<char> memory(stream_memory_size(4096, out_size));
    const stream_buffers buffers = stream_buffers::lay_out(memory.data(), 4096, out_size);
    in_stream in(os, in_file.file, buffers.input(), buffers.input_size());
    out_stream out(os, out_file.file, buffers.output(), buffers.output_size());
    record_reader reader;
    reading got;
    for (bool more = true; more;) {
        byte_span bytes;
        const read_status status = in.read_more(&bytes);
        EXPECT_NE(status, read_status::failed);
        const bool last = status != read_status::more;
        for (;;) {
            const read_event event = reader.read(out, &bytes, last);
            if (event == read_event::need_input) {
                EXPECT_FALSE(last) << "more input asked for after its end";
                EXPECT_EQ(bytes.size, 0u) << "bytes left for the next run";
                break;
            }
            if (event == read_event::skipped) {
                got.events += "entry " + std::to_string(reader.record_number()) + " at " +
                              std::to_string(reader.record_offset()) + ": " +
                              flaw_name(reader.flaw()) + "\n";
                continue;
            }
            if (event == read_event::broken) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X", reader.damage_byte());
                got.events += "damaged at " + std::to_string(reader.damage_offset()) + ": " +
                              damage_name(reader.damage()) +
                              (reader.damage() == file_damage::cut ? "" : " "s + byte) + "\n";
            } else if (event == read_event::not_address_book) {
                got.events += "not an address book\n";
            } else if (event == read_event::end) {
                got.events += "end\n";
            } else {
                got.events += "put failed\n";
            }
            more = false;
            break;
        }
    }
    EXPECT_TRUE(out.close());
    got.text = os.files["out"];
    EXPECT_EQ(std::count(got.text.begin(), got.text.end(), '\n'),
              static_cast<long>(reader.entries_written()));
    return got;
}

// The same reading with every read size from 1 byte to the whole file, and
// output buffers of 1, 7 and 4096 bytes: all must agree.
reading read_every_way(const std::string& file, const std::string& what)
{
    const reading whole = read_back(file, 0, 4096);
    for (size_t out_size : {1, 7, 4096}) {
        for (size_t chunk = 1; chunk <= file.size(); ++chunk) {
            const reading got = read_back(file, chunk, out_size);
            if (got.text != whole.text || got.events != whole.events) {
                ADD_FAILURE() << what << ": reads of " << chunk << " bytes, output buffer of "
                              << out_size << " bytes give another result";
                return whole;
            }
        }
    }
    return whole;
}

struct reader_case {
    const char* what;
    std::string records;  // after the signature
    std::string text;
    std::string events;
};

TEST(Reader, EachRecordBecomesOneLineAtEveryBoundary)
{
    const std::string n80(80, 'N');
    const std::string v173(173, 'v');
    const reader_case cases[] = {
        {"no records", "", "", "end\n"},
        {"the worked example", record("A B", "xyz"), "A B=xyz\r\n", "end\n"},
        {"a value with its own line feed", record("A B", "xyz\n"), "A B=xyz\n", "end\n"},
        {"empty name, value, both",
         record("", "x") + record("A", "") + record("", "") + record("", "\n") + record("A", "\n"),
         "=x\r\nA=\r\n=\r\n=\n"
         "A=\n",
         "end\n"},
        {"what a name or value may hold", record("A\rB ", " b=c_d") + record("\xff\x1a", "\xff"),
         "A\rB = b=c_d\r\n\xff\x1a=\xff\r\n", "end\n"},
        {"a name of 80 bytes", record(n80, "v"), n80 + "=v\r\n", "end\n"},
        {"253 bytes together", record(n80, v173) + record("", std::string(253, 'w')),
         n80 + "=" + v173 + "\r\n=" + std::string(253, 'w') + "\r\n", "end\n"},
        {"253 bytes together with the value's own line feed",
         record(n80, std::string(172, 'v') + "\n"), n80 + "=" + std::string(172, 'v') + "\n",
         "end\n"},
        {"lines of a long line, in pieces",
         record("Notes", std::string(248, 'n')) + record("More", std::string(200, 'm') + "\n"),
         "Notes=" + std::string(248, 'n') + "\r\nMore=" + std::string(200, 'm') + "\n", "end\n"},
    };
    for (const reader_case& c : cases) {
        const reading got = read_every_way(signature + c.records, c.what);
        EXPECT_EQ(got.text, c.text) << c.what;
        EXPECT_EQ(got.events, c.events) << c.what;
    }
}

TEST(Reader, RecordsATextCannotHoldAreLeftOutAndTheRestGoesOn)
{
    const std::string n80(80, 'N');
    const std::string v173(173, 'v');
    const std::string good = record("G", "g");
    // The second record of each file starts at offset 35 + 6.
    const reader_case cases[] = {
        {"= in the name", good + record("a=b", "v") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: name holds =\nend\n"},
        {"_ in the name", good + record("a_b", "v") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: name holds _\nend\n"},
        {"00 in the name", good + record("a\0b"s, "v") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: name holds 00\nend\n"},
        {"00 in the value", good + record("a", "v\0w"s) + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: value holds 00\nend\n"},
        {"CR in the value", good + record("a", "v\rw") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: value holds CR\nend\n"},
        {"CR at the end of the value", good + record("a", "v\r") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: value holds CR\nend\n"},
        {"a name of 81 bytes", good + record(n80 + "N", "v") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: name too long\nend\n"},
        {"254 bytes together", good + record(n80, v173 + "v") + good, "G=g\r\nG=g\r\n",
         "entry 2 at 41: too long\nend\n"},
        {"254 bytes with the value's own line feed", good + record(n80, v173 + "\n") + good,
         "G=g\r\nG=g\r\n", "entry 2 at 41: too long\nend\n"},
        {"a long record spanning many reads",
         record(std::string(100000, 'n'), "v") + record("v", std::string(100000, 'v')) + good,
         "G=g\r\n", "entry 1 at 35: name too long\nentry 2 at 100040: too long\nend\n"},
    };
    for (const reader_case& c : cases) {
        const std::string file = signature + c.records;
        const reading got =
            file.size() > 10000 ? read_back(file, 1000, 4096) : read_every_way(file, c.what);
        EXPECT_EQ(got.text, c.text) << c.what;
        EXPECT_EQ(got.events, c.events) << c.what;
    }

    // A record with more than one flaw is named by its first, in byte order;
    // a byte that is too many and one the text cannot hold, by what it holds.
    const std::pair<std::string, const char*> flawed[] = {
        {record("a=b_c", "\r"), "name holds ="},
        {record("a_b=c", ""), "name holds _"},
        {record(n80 + "N_", ""), "name too long"},
        {record(n80 + "_", ""), "name holds _"},
        {record("a", "\0\r"s), "value holds 00"},
        {record("a", std::string(260, 'v') + "\r"), "too long"},
    };
    std::string file = signature + good;
    std::string events;
    int number = 1;
    for (const auto& [bytes, why] : flawed) {
        events += "entry " + std::to_string(++number) + " at " + std::to_string(file.size()) +
                  ": " + why + "\n";
        file += bytes;
    }
    const reading got = read_every_way(file + good, "flaws");
    EXPECT_EQ(got.text, "G=g\r\nG=g\r\n");
    EXPECT_EQ(got.events, events + "end\n");
}

TEST(Reader, ABreakEndsTheTextWithWhereItIsAndWhatStandsThere)
{
    const std::string good = record("G", "g");
    const reader_case cases[] = {
        {"no start mark", "x", "", "damaged at 35: no start mark 0x78\n"},
        {"no start mark after a record", good + "\x01" + good, "G=g\r\n",
         "damaged at 41: no start mark 0x01\n"},
        {"no separator", good + "\0A\nv\nX"s, "G=g\r\n", "damaged at 46: no separator 0x58\n"},
        {"no separator before the next record", "\0A\nv\n\0B\nw\n\n"s, "",
         "damaged at 40: no separator 0x00\n"},
        {"a line feed inside a value", "\0A\na\nb\n\n"s, "", "damaged at 40: no separator 0x62\n"},
        {"four line feeds after a value", "\0A\nv\n\n\n\n"s + good, "A=v\n",
         "damaged at 42: no start mark 0x0A\n"},
    };
    for (const reader_case& c : cases) {
        const reading got = read_every_way(signature + c.records, c.what);
        EXPECT_EQ(got.text, c.text) << c.what;
        EXPECT_EQ(got.events, c.events) << c.what;
    }

    // A file cut anywhere inside a record, as a failed write leaves it.
    const std::string cut = "\0AB\nxy\n\n"s;
    for (size_t size = 1; size < cut.size(); ++size) {
        const std::string file = signature + good + cut.substr(0, size);
        const reading got = read_every_way(file, "cut");
        EXPECT_EQ(got.text, "G=g\r\n") << size;
        EXPECT_EQ(got.events, "damaged at " + std::to_string(file.size()) + ": cut\n") << size;
    }
}

TEST(Reader, AFileWithoutTheSignatureIsNotReadAtAll)
{
    std::vector<std::string> files = {"", signature.substr(0, 34), "A_B=xyz\r\n",
                                      signature.substr(1) + "4" + record("A", "x")};
    for (size_t i = 0; i < signature.size(); ++i) {
        std::string wrong = signature + record("A", "x");
        wrong[i] ^= 0x20;
        files.push_back(wrong);
    }
    for (const std::string& file : files) {
        const reading got = read_every_way(file, "no signature");
        EXPECT_EQ(got.text, "") << file;
        EXPECT_EQ(got.events, "not an address book\n") << file;
    }
}

// Lets the reader take the wide block steps (AVX2) while it lives, where the
// processor has them; elsewhere, and off x86, the plain ones once more, as
// the program would take them there.
class wide_steps_on {
  public:
    explicit wide_steps_on(bool wide)
    {
#if defined(__x86_64__) || defined(__i386__)
        use_wide_scans(wide && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"));
#else
        (void)wide;
#endif
    }
    ~wide_steps_on()
    {
        use_wide_scans(false);
    }
    wide_steps_on(const wide_steps_on&) = delete;
    wide_steps_on& operator=(const wide_steps_on&) = delete;
};

// Records of every length, one after another: they start at every offset of
// a block and end in every block of the short records' window and beyond.
TEST(Reader, RecordsOfEveryLengthInARow)
{
    std::string file = signature;
    std::string text;
    for (size_t together = 0; together <= 253; ++together) {
        for (bool own_feed : {false, true}) {
            if (own_feed && together == 0) {
                continue;
            }
            // The value's own line feed is one of its bytes.
            const size_t name_size = std::min(together % 81, together - (own_feed ? 1 : 0));
            const std::string name(name_size, static_cast<char>('a' + together % 26));
            std::string value(together - name_size - (own_feed ? 1 : 0), 'v');
            if (own_feed) {
                value += "\n";
            }
            file += record(name, value);
            text += name + "=" + value + (own_feed ? "" : "\r\n");
        }
    }
    for (bool wide : {false, true}) {
        const wide_steps_on steps(wide);
        for (size_t chunk : {0, 1, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000}) {
            for (size_t out_size : {1, 200, 4096}) {
                const reading got = read_back(file, chunk, out_size);
                EXPECT_TRUE(got.text == text) << chunk << " " << out_size << " wide " << wide;
                EXPECT_EQ(got.events, "end\n") << chunk << " " << out_size << " wide " << wide;
            }
        }
    }
}

// One byte at every place of a record, the record starting at several
// places of a block: records that end within 64 bytes of their start and
// records that go on past them, names of 63 bytes and more, which the block
// steps leave to the general way, and a window that has to start again at
// the record. The record is left out for the byte, or written with it, in
// both block steps.
TEST(Reader, EveryByteOfARecordIsCheckedWhereverTheRecordStarts)
{
    struct shape {
        size_t name;
        size_t value;  // with its own line feed, if it has one
        bool own_feed;
    };
    const shape shapes[] = {{60, 1, false},   {10, 50, false}, {10, 51, true},
                            {20, 100, false}, {62, 62, true},  {63, 10, false}};
    // Sound records after it, so that the block steps can take it.
    std::string goods;
    std::string good_lines;
    for (int i = 0; i < 30; ++i) {
        goods += record("G", "g");
        good_lines += "G=g\r\n";
    }
    for (bool wide : {false, true}) {
        const wide_steps_on steps(wide);
        for (size_t from : {0, 1, 2, 31, 61, 62, 63}) {
            // The signature's 35 bytes and a first record of 4 + pad bytes
            // put the record `from` bytes past a block's start.
            const std::string pad(((from + 64 - (35 + 4) % 64) % 64), 'p');
            const std::string first = record(pad, "");
            const std::string start = std::to_string(signature.size() + first.size());
            for (const shape& form : shapes) {
                const size_t size = form.name + form.value - (form.own_feed ? 1 : 0);
                for (size_t at = 0; at < size; ++at) {
                    const bool in_name = at < form.name;
                    for (char byte : {'=', '_', '\0', '\r'}) {
                        std::string name(form.name, 'n');
                        std::string value(form.value, 'v');
                        if (form.own_feed) {
                            value.back() = '\n';
                        }
                        (in_name ? name[at] : value[at - form.name]) = byte;
                        const char* why = in_name ? (byte == '='   ? "name holds ="
                                                     : byte == '_' ? "name holds _"
                                                     : byte == 0   ? "name holds 00"
                                                                   : nullptr)
                                                  : (byte == 0      ? "value holds 00"
                                                     : byte == '\r' ? "value holds CR"
                                                                    : nullptr);
                        const reading got =
                            read_back(signature + first + record(name, value) + goods, 0, 4096);
                        const std::string line =
                            why != nullptr ? ""
                                           : name + "=" + value + (form.own_feed ? "" : "\r\n");
                        const std::string events =
                            why != nullptr ? "entry 2 at " + start + ": " + why + "\n" : "";
                        ASSERT_TRUE(got.text == pad + "=\r\n" + line + good_lines &&
                                    got.events == events + "end\n")
                            << "record of " << form.name << " + " << form.value << " bytes, "
                            << from << " bytes into a block, byte " << int{byte} << " at " << at
                            << ", wide " << wide << ": " << got.events;
                    }
                }
            }
        }
    }
}

// Whatever is not a plain record, among plain ones that the wide steps take
// a whole block at a time, at every place of a block: the wide steps give
// the plain steps' text and events, byte for byte.
TEST(Reader, TheWideStepsReadEveryRecordAsThePlainOnes)
{
    const std::pair<const char*, std::string> cases[] = {
        // Sound records, some of which the wide steps look at twice.
        {"own line feed", record("A", "v\n")},
        {"value only a line feed", record("A", "\n")},
        {"empty value", record("A", "")},
        {"empty name", record("", "v")},
        {"bytes a value may hold", record("A", "a=b_c>d`e\x0e")},
        {"bytes a name may hold", record("A\rB>C`\x0e", "v")},
        {"a name of 80 bytes", record(std::string(80, 'n'), "v")},
        {"253 bytes together", record(std::string(80, 'n'), std::string(173, 'v'))},
        {"100 bytes", record("A", std::string(99, 'v'))},
        {"a block of the shortest records",
         [] {
             std::string run;
             for (int i = 0; i < 20; ++i) {
                 run += record("", "");
             }
             return run;
         }()},
        // Flaws.
        {"= in the name", record("A=B", "v")},
        {"_ in the name", record("A_B", "v")},
        {"00 in the name", record("A\0B"s, "v")},
        {"00 in the value", record("A", "v\0w"s)},
        {"CR in the value", record("A", "v\rw")},
        {"a name of 81 bytes", record(std::string(81, 'n'), "v")},
        {"254 bytes together", record(std::string(80, 'n'), std::string(174, 'v'))},
        // Damage.
        {"no separator", "\0A\nv\nX"s},
        {"no separator before the next record", "\0A\nv\n"s},
        {"a line feed inside a value", "\0A\na\nb\n\n"s},
        {"four line feeds after a value", "\0A\nv\n\n\n\n"s},
        {"no start mark", "x"},
        {"no name's line feed", "\0AB"s},
    };
    const std::string good = record("Good", "1234");
    for (const auto& [what, bytes] : cases) {
        for (size_t pad = 0; pad < 64; ++pad) {
            std::string file = signature + record(std::string(pad, 'p'), "");
            for (int i = 0; i < 20; ++i) {
                file += good;
            }
            file += bytes;
            for (int i = 0; i < 20; ++i) {
                file += good;
            }
            for (size_t chunk : {0, 300}) {
                const reading plain = read_back(file, chunk, 4096);
                const wide_steps_on steps(true);
                const reading wide = read_back(file, chunk, 4096);
                ASSERT_TRUE(wide.text == plain.text && wide.events == plain.events)
                    << what << ", " << pad << " bytes of padding, reads of " << chunk
                    << " bytes: " << wide.events << " against " << plain.events;
            }
        }
    }
}

TEST(Reader, AFailedPutEndsTheReading)
{
    fake_platform os;
    os.files["in"] = signature + record("A", "1") + record("B", "2");
    os.disk_free = 3;
    const open_result in_file = os.open_read("in");
    const open_result out_file = os.open_write("out");
    std::vector<char> memory(stream_memory_size(4096, 1));
    const stream_buffers buffers = stream_buffers::lay_out(memory.data(), 4096, 1);
    in_stream in(os, in_file.file, buffers.input(), buffers.input_size());
    out_stream out(os, out_file.file, buffers.output(), buffers.output_size());
    record_reader reader;
    byte_span bytes;
    ASSERT_EQ(in.read_more(&bytes), read_status::more);
    EXPECT_EQ(reader.read(out, &bytes, false), read_event::put_failed);
    EXPECT_EQ(reader.entries_written(), 0u);
    EXPECT_FALSE(out.close());
    EXPECT_EQ(os.files["out"], "A=1");
}

}  // namespace
}  // namespace morvatel
