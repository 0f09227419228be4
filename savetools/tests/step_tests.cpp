/*
 * Tests the fill and cut steps, which read the typed field texts, show message boxes and call the
 * panel's two callbacks. The message boxes use texts from a numbered table. StepRun puts the boxes
 * and panel calls on one timeline, so each test checks their exact order, the titles, buttons and
 * icons, and the files left in the folder.
 */
#include <gtest/gtest.h>

#include <map>

#include "SaveSteps.h"
#include "TestFiles.h"

namespace cartsmith::VavUvaDi {
namespace {

using testing::BoxLog;
using testing::Bytes;
using testing::Counting;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;
using Events = std::vector<std::string>;

std::string Message(int n) {
    // An unknown number gives "message n", so a message the table does not hold shows up plainly
    // in a mismatched timeline.
    static const std::map<int, std::string> texts = {
        {15, "注意！"},           {17, "选择填充数据！"},   {18, "文件无需填充！"},
        {19, "填充的数据为"},     {20, "，一共"},           {21, "字节"},
        {22, "截取文件地址为"},   {23, "到"},               {24, "，正确吗？"},
        {25, "截取地址出错，看看是不是写反了？"},           {26, "ＯＫ，开始截取"},
        {27, "截取完毕"},         {28, "那就重新输入截取地址吧～"},
        {42, "填充完成"},
    };
    const auto it = texts.find(n);
    return it != texts.end() ? it->second : "message " + std::to_string(n);
}

// The step's boxes and the panel operations on one timeline.
struct StepRun {
    Events events;
    BoxLog log;
    // The first callback logs "refresh" and the second logs "mode". Both lambdas capture this, so
    // a StepRun has to stay where it was built.
    PanelOps panel{[this] { events.push_back("refresh"); }, [this] { events.push_back("mode"); }};
    // Makes the BoxLog write its boxes to this run's timeline.
    StepRun() { log.events = &events; }
};

struct FillCase {
    const char* name;
    std::size_t input_length;
    int item;
    const char* target;
    Events events;
    std::size_t output_length;  // 0: no output
};

// Item 256 means FF, 1 means 00 and 0 means nothing chosen. The fill count is the target minus the
// input length: 8388608 - 65536 = 8323072, and 524288 - 1000 = 523288. A target no larger than the
// input, or one with no number or a negative value, gives the "no fill needed" box. A missing item
// is reported before the size is checked, and 2048M or an overflowing target is refused.
TEST(FillStep, BoxesOperationsAndOutput) {
    const FillCase cases[] = {
        {"pads to 8M", 0x10000, 256, "8M",
         {"box:填充的数据为FF，一共 8323072字节", "box:填充完成", "refresh", "mode"}, 8388608},
        {"half a MiB", 1000, 1, "0.5",
         {"box:填充的数据为00，一共 523288字节", "box:填充完成", "refresh", "mode"}, 524288},
        {"already the size", 8388608, 256, "8M", {"box:文件无需填充！", "mode"}, 0},
        {"no number", 16, 256, "abc", {"box:文件无需填充！", "mode"}, 0},
        {"negative", 16, 256, "-1E999", {"box:文件无需填充！", "mode"}, 0},
        {"prompt before size", 8388608, 0, "1M", {"box:选择填充数据！", "mode"}, 0},
        {"2048M refused", 16, 1, "2048M", {std::string("box:") + kTargetRefused, "mode"}, 0},
        {"overflow refused", 16, 1, "1E999", {std::string("box:") + kTargetRefused, "mode"}, 0},
    };
    for (const FillCase& c : cases) {
        ScratchFolder dir;
        const Bytes input = Counting(c.input_length, 5);
        WriteBytes(dir / "g.sav", input);
        StepRun run;
        // Index 0 gets the placeholder prompt text, 256 gets "FF" and every other index gets "00",
        // matching the fill byte checked below.
        const std::string item = c.item == 0 ? "填充数据??到" : (c.item == 256 ? "FF" : "00");
        RunFillStep({dir / "g.sav", dir / "gFix.sav", c.item, item, c.target}, Message, run.log.Fn(),
                    run.panel);
        EXPECT_EQ(run.events, c.events) << c.name;
        for (const auto& box : run.log.shown) {
            // Only the "fill done" box is untitled, and every box here has a single OK button.
            EXPECT_EQ(box.title, box.text == "填充完成" ? "" : "注意！") << c.name;
            EXPECT_EQ(box.buttons, BoxButtons::Ok);
        }
        EXPECT_EQ(ReadBytes(dir / "g.sav"), input) << c.name;
        if (c.output_length == 0) {
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"g.sav"}) << c.name;
            continue;
        }
        const Bytes output = ReadBytes(dir / "gFix.sav");
        ASSERT_EQ(output.size(), c.output_length) << c.name;
        EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << c.name;
        const std::uint8_t fill = c.item == 256 ? 0xFF : 0x00;
        EXPECT_EQ(std::count(output.begin() + static_cast<std::ptrdiff_t>(input.size()), output.end(), fill),
                  static_cast<std::ptrdiff_t>(c.output_length - input.size()))
            << c.name;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"g.sav", "gFix.sav"})) << c.name;
    }
}

// The missing-item prompt is critical, the "no fill needed" and fill-amount boxes are information,
// and the "fill done" box has no icon.
TEST(FillStep, IconsFollowTheirMeaning) {
    ScratchFolder dir;
    WriteBytes(dir / "g.sav", Counting(16));
    StepRun run;
    RunFillStep({dir / "g.sav", dir / "gFix.sav", 0, "填充数据??到", "8M"}, Message, run.log.Fn(),
                run.panel);
    RunFillStep({dir / "g.sav", dir / "gFix.sav", 1, "00", "0"}, Message, run.log.Fn(), run.panel);
    RunFillStep({dir / "g.sav", dir / "gFix.sav", 1, "00", "1M"}, Message, run.log.Fn(), run.panel);
    ASSERT_EQ(run.log.shown.size(), 4u);
    EXPECT_EQ(run.log.shown[0].icon, BoxIcon::Critical);
    EXPECT_EQ(run.log.shown[1].icon, BoxIcon::Information);
    EXPECT_EQ(run.log.shown[2].icon, BoxIcon::Information);
    EXPECT_EQ(run.log.shown[3].icon, BoxIcon::None);
}

// A 3 MiB stale output is replaced by exactly 1 MiB: 16 input bytes followed by 0x01 fill bytes
// from index 2.
TEST(FillStep, ReplacesALongerOutputAndFailsCleanly) {
    ScratchFolder dir;
    WriteBytes(dir / "g.sav", Counting(16));
    WriteBytes(dir / "gFix.sav", Bytes(3 << 20, 0x77));
    StepRun run;
    RunFillStep({dir / "g.sav", dir / "gFix.sav", 2, "01", "1M"}, Message, run.log.Fn(), run.panel);
    const Bytes output = ReadBytes(dir / "gFix.sav");
    ASSERT_EQ(output.size(), 1048576u);
    EXPECT_EQ(output[16], 0x01);
    EXPECT_EQ(output.back(), 0x01);

    // An output that cannot be put in place: one failure box, no fill message, nothing left over.
    std::filesystem::create_directory(dir.path() / "hFix.sav");
    WriteBytes(dir / "h.sav", Counting(16));
    StepRun failed;
    RunFillStep({dir / "h.sav", dir / "hFix.sav", 2, "01", "1M"}, Message, failed.log.Fn(),
                failed.panel);
    // The fill-amount box comes first, then one critical box naming the output, with no "done"
    // box; the step still ends with "mode".
    ASSERT_EQ(failed.log.shown.size(), 2u);
    EXPECT_EQ(failed.log.shown[1].icon, BoxIcon::Critical);
    EXPECT_NE(failed.log.shown[1].text.find(dir / "hFix.sav"), std::string::npos);
    EXPECT_EQ(failed.events.back(), "mode");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"g.sav", "gFix.sav", "h.sav", "hFix.sav"}));

    // Same path for input and output never reaches the copy.
    StepRun same;
    RunFillStep({dir / "g.sav", dir / "g.sav", 2, "01", "1M"}, Message, same.log.Fn(), same.panel);
    ASSERT_EQ(same.log.shown.size(), 1u);
    EXPECT_EQ(ReadBytes(dir / "g.sav"), Counting(16));
}

struct CutCase {
    const char* name;
    const char* start;
    const char* end;
    BoxAnswer answer;
    Events events;
    Bytes output;  // empty: no output
};

// The confirmation box repeats the fields exactly as typed, spaces included. Yes gives the start
// box, "mode", "refresh" and the done box, with an inclusive range (1F to 20 is 2 bytes). No, a
// start not below the end, or a field that will not parse all end with the "enter again" box and
// "mode". The range and parse checks run before any confirmation.
TEST(CutStep, ConfirmationRefusalsAndOutput) {
    const std::string refused = std::string("box:") + kAddressRefused;
    const std::string again = "box:那就重新输入截取地址吧～";
    const CutCase cases[] = {
        {"yes", "10", "1F", BoxAnswer::Yes,
         {"box:截取文件地址为10到1F，正确吗？", "box:ＯＫ，开始截取", "mode", "refresh", "box:截取完毕"},
         Counting(16, 0x10)},
        {"typed as is", " 1f", "0020 ", BoxAnswer::Yes,
         {"box:截取文件地址为 1f到0020 ，正确吗？", "box:ＯＫ，开始截取", "mode", "refresh", "box:截取完毕"},
         Counting(2, 0x1F)},
        {"no", "10", "1F", BoxAnswer::No, {"box:截取文件地址为10到1F，正确吗？", again, "mode"}, {}},
        {"equal", "10", "10", BoxAnswer::Yes,
         {"box:截取地址出错，看看是不是写反了？", again, "mode"}, {}},
        {"reversed", "20", "10", BoxAnswer::Yes,
         {"box:截取地址出错，看看是不是写反了？", again, "mode"}, {}},
        {"empty", "", "10", BoxAnswer::Yes, {refused, again, "mode"}, {}},
        {"not hex", "0", "3FFFFG", BoxAnswer::Yes, {refused, again, "mode"}, {}},
        {"nine digits", "0", "000000010", BoxAnswer::Yes, {refused, again, "mode"}, {}},
        {"sign bit", "0", "80000000", BoxAnswer::Yes, {refused, again, "mode"}, {}},
        {"start sign bit", "FFFFFFFF", "10", BoxAnswer::Yes, {refused, again, "mode"}, {}},
    };
    for (const CutCase& c : cases) {
        ScratchFolder dir;
        WriteBytes(dir / "c.sav", Counting(64));
        StepRun run;
        run.log.answers = {c.answer};
        RunCutStep({dir / "c.sav", dir / "cFix.sav", c.start, c.end}, Message, run.log.Fn(),
                   run.panel);
        EXPECT_EQ(run.events, c.events) << c.name;
        EXPECT_EQ(ReadBytes(dir / "c.sav"), Counting(64)) << c.name;
        if (c.output.empty()) {
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"c.sav"}) << c.name;
        } else {
            EXPECT_EQ(ReadBytes(dir / "cFix.sav"), c.output) << c.name;
        }
        // In every case the first box has the warning title and the last one is untitled.
        const MessageBoxRequest& first = run.log.shown.front();
        EXPECT_EQ(first.title, "注意！") << c.name;
        EXPECT_EQ(run.log.shown.back().title, "") << c.name;
    }
}

// The confirmation box is Yes/No with an information icon. When the cut onto a directory fails, a
// critical box follows the start box instead of the done box, the timeline ends at "refresh", and
// the folder is left as it was.
TEST(CutStep, ConfirmationIsYesNoAndAFailedCutSaysSo) {
    ScratchFolder dir;
    WriteBytes(dir / "c.sav", Counting(64));
    std::filesystem::create_directory(dir.path() / "cFix.sav");
    StepRun run;
    RunCutStep({dir / "c.sav", dir / "cFix.sav", "0", "3FFFFF"}, Message, run.log.Fn(), run.panel);
    ASSERT_EQ(run.log.shown.size(), 3u);
    EXPECT_EQ(run.log.shown[0].text, "截取文件地址为0到3FFFFF，正确吗？");
    EXPECT_EQ(run.log.shown[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(run.log.shown[0].icon, BoxIcon::Information);
    EXPECT_EQ(run.log.shown[1].text, "ＯＫ，开始截取");
    EXPECT_EQ(run.log.shown[2].icon, BoxIcon::Critical);  // no "done" after the failure
    EXPECT_EQ(run.events.back(), "refresh");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"c.sav", "cFix.sav"}));
}

}  // namespace
}  // namespace cartsmith::VavUvaDi
