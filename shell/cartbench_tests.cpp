// The main window: start-up, the tab tour, the change of tab, the exits and the About link.
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "AnsiText.h"
#include "FormFixture.h"
#include "QtUiPort.h"
#include "Payload.h"
#include "TextTable.h"

using namespace cartsmith;
namespace fs = std::filesystem;

namespace {

const QString kFailure = QStringLiteral("Please copy this tool to HARDDISK!!!");

template <class T = QWidget>
T* Control(AddNes& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
}

// The table the build carries, as lines; tests edit it and write it back as language.dat.
std::vector<std::string> TableLines() { return SplitTextLines(ReadFileBytes(CARTBENCH_TEXT_TABLE_FILE)); }

void WriteTable(const fs::path& file, const std::vector<std::string>& lines) {
    WriteFileBytes(file, JoinCrLf(lines));
}

bool IsPlainBox(const MessageBoxRequest& box) {
    return box.title.empty() && box.buttons == BoxButtons::Ok && box.icon == BoxIcon::None;
}

}  // namespace

class CartbenchTests : public QObject {
    Q_OBJECT

private slots:
    void payloadPiecesReadBackFromTheProgram();
    void everyControlSitsWhereTheLayoutSaysBeforeStartUp_data();
    void everyControlSitsWhereTheLayoutSaysBeforeStartUp();
    void startUpWritesAMissingLanguageFileAndLoadsIt();
    void startUpUsesAnEditedLanguageFileUnchanged();
    void startUpFails_data();
    void startUpFails();
    void probeLeavesTheUsersFilesAlone();
    void tourVisitsEveryTabThenEnablesTheControl();
    void tabOneWithoutPocketNesWarnsAndMovesToAbout_data();
    void tabOneWithoutPocketNesWarnsAndMovesToAbout();
    void combo1HoldsThePromptAndEveryByte();
    void timersAndUpDownControlsStartAsLaidOut();
    void exitsRemoveAStaleGbaCopy_data();
    void exitsRemoveAStaleGbaCopy();
    void programFolderIsRecomputedAndRootsKeepOneSeparator();
    void aboutPictureOpensTheMakersPage();
    void screenshotsOfEveryTab();
    void qtPortShowsModalBoxesAsAsked_data();
    void qtPortShowsModalBoxesAsAsked();
    void qtPortTurnsWindowsFiltersIntoQtFilters();
};

void CartbenchTests::payloadPiecesReadBackFromTheProgram() {
    const fs::path program = CARTBENCH_EXECUTABLE;
    QCOMPARE(ReadEmulatorImage(program), std::optional(ReadFileBytes(CARTBENCH_MENU_IMAGE_FILE)));
    QCOMPARE(ReadTextTable(program), std::optional(ReadFileBytes(CARTBENCH_TEXT_TABLE_FILE)));
    QCOMPARE(ReadPatcherImage(program), std::optional(ReadFileBytes(CARTBENCH_PATCHER_FILE)));
}

void CartbenchTests::everyControlSitsWhereTheLayoutSaysBeforeStartUp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("relativeTo");  // SSTab1, Frame1 or Frame2
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* to, QRect twips, bool enabled, bool hidden,
                        const char* text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(to) << twips
                            << enabled << hidden << QString::fromUtf8(text);
    };
    row("Command5", "SSTab1", {240, 480, 1455, 495}, true, false, "加入 GBA 游戏");
    row("Command1", "SSTab1", {1800, 480, 1455, 495}, false, false, "加入 NES 游戏");
    row("Command2", "SSTab1", {3360, 480, 1455, 495}, false, false, "清除选定游戏");
    row("Command14", "SSTab1", {4920, 540, 615, 375}, true, false, "排序");
    row("VScroll1", "SSTab1", {5580, 540, 255, 375}, true, false, "");
    row("Label9", "SSTab1", {5880, 600, 615, 255}, true, false, "");
    row("Label1", "SSTab1", {360, 1080, 6015, 255}, true, false, "请先加入GBA游戏");
    row("List1", "SSTab1", {360, 1440, 6015, 2940}, true, false, "");
    row("Command6", "SSTab1", {1920, 4560, 1455, 495}, false, false, "清除全部游戏");
    row("Command3", "SSTab1", {3480, 4560, 1455, 495}, false, false, "开始制作游戏");
    row("Command4", "SSTab1", {5040, 4560, 1455, 495}, true, false, "退出合卡工具");
    row("Command9", "SSTab1", {240, 480, 1455, 495}, true, false, "加入 NES 游戏");
    row("Command10", "SSTab1", {1800, 480, 1455, 495}, true, false, "清除选定游戏");
    row("Command11", "SSTab1", {3360, 480, 1455, 495}, true, false, "清除全部游戏");
    row("Command15", "SSTab1", {4920, 540, 615, 375}, true, false, "排序");
    row("VScroll2", "SSTab1", {5580, 540, 255, 375}, true, false, "");
    row("Label10", "SSTab1", {5880, 600, 615, 255}, true, false, "");
    row("List2", "SSTab1", {360, 1080, 6015, 3300}, true, false, "");
    row("Command12", "SSTab1", {3480, 4560, 1455, 495}, true, false, "开始制作");
    row("Command13", "SSTab1", {5040, 4560, 1455, 495}, true, false, "退出");
    row("Text1", "SSTab1", {120, 480, 6495, 270}, true, false, "");
    row("Text2", "SSTab1", {120, 840, 6495, 270}, true, false, "");
    row("Text3", "SSTab1", {120, 1200, 6495, 270}, true, false, "");
    row("Drive1", "SSTab1", {120, 1560, 3015, 300}, false, false, "");
    row("Dir1", "SSTab1", {120, 1920, 3015, 1980}, false, false, "");
    row("File1", "SSTab1", {3240, 1560, 3375, 2430}, false, false, "");
    row("Combo1", "SSTab1", {3240, 1560, 1815, 300}, true, true, "");
    row("Text4", "SSTab1", {5160, 1560, 1455, 270}, true, true, "8M");
    row("Frame1", "SSTab1", {120, 4080, 5535, 1095}, true, false, "功能选择");
    row("Command7", "SSTab1", {5880, 4200, 615, 375}, true, false, "开始");
    row("Command8", "SSTab1", {5880, 4680, 615, 375}, true, false, "退出");
    row("Option5", "Frame1", {120, 240, 1215, 255}, true, false, "64K<->72K");
    row("Option6", "Frame1", {1680, 240, 1215, 255}, true, false, "EEP<->Sram");
    row("Option7", "Frame1", {120, 480, 1215, 255}, true, false, "填充文件");
    row("Option8", "Frame1", {1680, 480, 1215, 255}, true, false, "截取文件");
    row("Frame2", "Frame1", {3000, 120, 2415, 855}, false, false, "");
    row("Label4", "Frame2", {120, 240, 1095, 270}, true, false, "起始地址");
    row("Label5", "Frame2", {1200, 240, 1095, 270}, true, false, "结束地址");
    row("Text5", "Frame2", {120, 480, 1095, 270}, true, false, "0");
    row("Text6", "Frame2", {1200, 480, 1095, 270}, true, false, "3FFFFF");
    row("Image1", "SSTab1", {1680, 840, 3405, 2730}, true, false, "");
    row("Image2", "SSTab1", {1800, 3840, 3165, 975}, true, false, "");
    row("SSTab1", "AddNES", {0, 0, 6765, 5295}, false, false, "");
    row("List3", "AddNES", {1800, 1560, 3495, 2400}, true, true, "");
}

void CartbenchTests::everyControlSitsWhereTheLayoutSaysBeforeStartUp() {
    QFETCH(QString, name);
    QFETCH(QString, relativeTo);
    QFETCH(QRect, twips);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);
    QFETCH(QString, text);
    FormFixture fixture;
    AddNes& form = fixture.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QWidget* origin = relativeTo == QLatin1String("AddNES") ? &form : form.findChild<QWidget*>(relativeTo);
    const QRect expected(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(QRect(control->mapTo(origin, QPoint(0, 0)), control->size()), expected);
    // The control's own state; the tab control is disabled until the tour ends, and with it
    // everything on the tabs.
    QCOMPARE(!control->testAttribute(Qt::WA_ForceDisabled), enabled);
    if (relativeTo != QLatin1String("AddNES")) QVERIFY(!control->isEnabled());
    QCOMPARE(control->isHidden(), hidden);
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(control)) shown = b->text();
    if (auto* l = qobject_cast<QLabel*>(control)) shown = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(control)) shown = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(control)) shown = g->title();
    QCOMPARE(shown, text);
}

void CartbenchTests::startUpWritesAMissingLanguageFileAndLoadsIt() {
    FormFixture fixture;
    int modeSetterRuns = 0;
    AddNes& form = fixture.form();
    form.hooks().setFirstSaveMode = [&] {
        ++modeSetterRuns;
        QCOMPARE(Control<QComboBox>(form, "Combo1")->count(), 257);  // filled before the mode
    };
    QCOMPARE(form.message(6), QString());
    QCOMPARE(form.windowTitle(), QStringLiteral("Cartsmith 1.21"));
    fixture.startUp(false);

    const fs::path language = fixture.folder() / "language.dat";
    QCOMPARE(ReadFileBytes(language), ReadFileBytes(CARTBENCH_TEXT_TABLE_FILE));
    QVERIFY(fixture.ui.messages.empty());
    QCOMPARE(form.windowTitle(), QStringLiteral("Cartsmith 1.3"));
    const QStringList captions = {QStringLiteral("制作 &GBA + NES 合卡"), QStringLiteral("制作 &NES 游戏 ROM"),
                                  QStringLiteral("&SAV 转换工具"), QStringLiteral("关于程序")};
    for (int i = 0; i < 4; ++i) QCOMPARE(form.tabs()->tabText(i), captions[i]);
    QCOMPARE(form.message(1), QStringLiteral("游戏"));
    QCOMPARE(form.message(43), QStringLiteral("制作完成，生成的ＲＯＭ在本程序文件夹，文件名为“NesGame.GBA”"));
    QCOMPARE(form.message(0), QString());
    QCOMPARE(Control<QPushButton>(form, "Command5")->font().pointSizeF(), 9.0);
    QCOMPARE(modeSetterRuns, 1);
    QCOMPARE(form.tabs()->currentIndex(), 0);
    QVERIFY(!form.tabs()->isEnabled());
    QVERIFY(form.timer1()->isActive());
    QCOMPARE(form.timer1Tag(), QString());
    QVERIFY(form.startUpFinished());
    QVERIFY(form.tempFolder().string().ends_with(static_cast<char>(fs::path::preferred_separator)));

    // The Chinese captions are drawn with a face that has the glyphs.
    const QFontMetrics metrics(Control<QPushButton>(form, "Command5")->font());
    QVERIFY(metrics.inFont(QChar(0x6E38)));  // 游
}

void CartbenchTests::startUpUsesAnEditedLanguageFileUnchanged() {
    FormFixture fixture;
    std::vector<std::string> lines = TableLines();
    lines[5] = "Add a GBA game";  // Command5's caption
    lines[7] = " 12 ";            // Command5's size
    lines.push_back("a line after the last one");
    WriteTable(fixture.folder() / "LANGUAGE.DAT", lines);  // names match without regard to case
    const std::string before = ReadFileBytes(fixture.folder() / "LANGUAGE.DAT");
    fixture.startUp(false);

    QVERIFY(fixture.ui.messages.empty());
    QVERIFY(!fs::exists(fixture.folder() / "language.dat"));
    QCOMPARE(ReadFileBytes(fixture.folder() / "LANGUAGE.DAT"), before);
    auto* command5 = Control<QPushButton>(fixture.form(), "Command5");
    QCOMPARE(command5->text(), QStringLiteral("Add a GBA game"));
    QCOMPARE(command5->font().pointSizeF(), 12.0);
    QCOMPARE(Control<QPushButton>(fixture.form(), "Command1")->font().pointSizeF(), 9.0);
}

void CartbenchTests::startUpFails_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("messagesLoaded");
    QTest::newRow("128 lines") << "128 lines" << 42;
    QTest::newRow("letters in a size line") << "size letters" << 0;
    QTest::newRow("zero font size") << "size zero" << 0;
    QTest::newRow("no payload and no language.dat") << "no payload" << 0;
    QTest::newRow("language.dat is a folder") << "folder" << 0;
    QTest::newRow("temp path over 255 characters") << "long temp" << 0;
    QTest::newRow("current directory gone") << "no cwd" << 0;
}

void CartbenchTests::startUpFails() {
    QFETCH(QString, fault);
    QFETCH(int, messagesLoaded);
    FormFixture::Options options;
    options.timer1IntervalMs = 20;
    FormFixture fixture(options);
    std::vector<std::string> lines = TableLines();
    if (fault == QLatin1String("128 lines")) lines.pop_back();
    if (fault == QLatin1String("size letters")) lines[7] = " nine ";
    if (fault == QLatin1String("size zero")) lines[7] = " 0 ";
    if (fault.startsWith(QLatin1String("size")) || fault == QLatin1String("128 lines")) {
        WriteTable(fixture.folder() / "language.dat", lines);
    }
    if (fault == QLatin1String("no payload")) WriteFileBytes(fixture.executable(), "MZ only");
    if (fault == QLatin1String("folder")) fs::create_directory(fixture.folder() / "language.dat");
    FormEnvironment environment;
    const fs::path cwd = fs::current_path();
    const fs::path gone = fs::path(fixture.tempFolder()) / "gone";
    if (fault == QLatin1String("no cwd")) {
        fs::create_directory(gone);
        fs::current_path(gone);
        fs::remove(gone);
    }
    AddNes& form = fixture.form();
    if (fault == QLatin1String("long temp")) {
        // The fixture's window takes its temp folder from the environment it was given; a second
        // window with a long one shows the same path.
        environment.ui = &fixture.ui;
        environment.programFolder = [&] { return fixture.programFolder(); };
        environment.ownExecutable = fixture.executable();
        environment.tempFolder = [] { return fs::path("/tmp/" + std::string(260, 't')); };
        environment.timer1IntervalMs = 20;
        int ends = 0;
        environment.endProgram = [&] { ++ends; };
        AddNes other(environment);
        other.StartUp();
        QCOMPARE(fixture.ui.messageTexts(), QStringList{kFailure});
        QTRY_COMPARE(ends, 1);
        return;
    }
    form.StartUp();
    fs::current_path(cwd);

    QCOMPARE(fixture.ui.messageTexts(), QStringList{kFailure});
    QVERIFY(IsPlainBox(fixture.ui.messages[0]));
    QCOMPARE(form.timer1Tag(), QStringLiteral("Close"));
    QVERIFY(form.timer1()->isActive());
    QVERIFY(form.startUpFinished());
    QCOMPARE(form.message(42).isEmpty(), messagesLoaded < 42);
    QVERIFY(form.message(43).isEmpty());
    if (fault == QLatin1String("128 lines")) QCOMPARE(form.windowTitle(), QStringLiteral("Cartsmith 1.3"));

    // The delayed end: one tick later the program ends without running the exit, so a copy
    // made in the meantime stays.
    WriteFileBytes(fixture.folder() / "Tempgba.gba", "copy");
    QCOMPARE(fixture.endCount, 0);
    QTRY_COMPARE(fixture.endCount, 1);
    QVERIFY(!form.timer1()->isActive());
    QVERIFY(fs::exists(fixture.folder() / "Tempgba.gba"));
}

void CartbenchTests::probeLeavesTheUsersFilesAlone() {
    FormFixture fixture;
    const fs::path cwd = fs::current_path();
    const fs::path work = fixture.tempFolder();
    WriteFileBytes(work / "TEST.TEST", "the user's own file");
    fs::current_path(work);
    fixture.startUp();
    fs::current_path(cwd);

    QVERIFY(fixture.ui.messages.empty());
    QCOMPARE(ReadFileBytes(work / "TEST.TEST"), std::string("the user's own file"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(work)) ++entries;
    QCOMPARE(entries, 1);  // the probe file is gone again
}

void CartbenchTests::tourVisitsEveryTabThenEnablesTheControl() {
    FormFixture fixture;  // no PocketNES.GBA: still no message during start-up and the tour
    AddNes& form = fixture.form();
    QList<int> visits;
    int clears = 0;
    connect(form.tabs(), &QTabWidget::currentChanged, &form, [&](int tab) { visits << tab; });
    form.hooks().clearMultiCartTab = [&] { ++clears; };
    form.hooks().clearNesRomTab = [&] { --clears; };  // runs after the other, once per change
    WriteFileBytes(fixture.folder() / "Tempgba.gba", "left by an earlier run");
    form.StartUp();
    QVERIFY(!fs::exists(fixture.folder() / "Tempgba.gba"));
    QCOMPARE(visits, (QList<int>{1, 2, 3, 0}));  // captions, then back to tab 0
    form.show();
    QTRY_VERIFY(!form.timer1()->isActive());

    QCOMPARE(visits, (QList<int>{1, 2, 3, 0, 1, 2, 3, 0}));
    QCOMPARE(clears, 0);
    QCOMPARE(form.tabs()->currentIndex(), 0);
    QVERIFY(form.tabs()->isEnabled());
    QCOMPARE(form.timer1Tag(), QString());
    QVERIFY(fixture.ui.messages.empty());
    QCOMPARE(fixture.endCount, 0);
}

void CartbenchTests::tabOneWithoutPocketNesWarnsAndMovesToAbout_data() {
    QTest::addColumn<bool>("pocketNes");
    QTest::newRow("without PocketNES.GBA") << false;
    QTest::newRow("with PocketNES.GBA") << true;
}

void CartbenchTests::tabOneWithoutPocketNesWarnsAndMovesToAbout() {
    QFETCH(bool, pocketNes);
    FormFixture::Options options;
    options.withPocketNes = pocketNes;
    FormFixture fixture(options);
    fixture.startUp();
    AddNes& form = fixture.form();
    int clearsOnTab = 0;
    QList<int> clearedOn;
    form.hooks().clearMultiCartTab = [&] { clearedOn << form.tabs()->currentIndex(); };
    form.hooks().clearNesRomTab = [&] { ++clearsOnTab; };

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {  // the user's click, then the program's change
            QTabBar* bar = form.tabs()->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        } else {
            form.tabs()->setCurrentIndex(1);
        }
        if (pocketNes) {
            QCOMPARE(form.tabs()->currentIndex(), 1);
            form.tabs()->setCurrentIndex(0);
            continue;
        }
        QCOMPARE(fixture.ui.messages.size(), static_cast<std::size_t>(round + 1));
        QCOMPARE(fixture.ui.messageTexts().last(), form.message(6));
        QVERIFY(IsPlainBox(fixture.ui.messages.back()));
        QCOMPARE(form.tabs()->currentIndex(), 3);
        form.tabs()->setCurrentIndex(2);
    }
    if (pocketNes) {
        QVERIFY(fixture.ui.messages.empty());
        QCOMPARE(clearedOn, (QList<int>{1, 0, 1, 0}));
    } else {
        QCOMPARE(clearedOn, (QList<int>{1, 3, 2, 1, 3, 2}));
    }
    QCOMPARE(clearsOnTab, clearedOn.size());
}

void CartbenchTests::combo1HoldsThePromptAndEveryByte() {
    FormFixture fixture;
    fixture.startUp();
    auto* combo = Control<QComboBox>(fixture.form(), "Combo1");
    QCOMPARE(combo->count(), 257);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->itemText(0), QStringLiteral("填充数据??到"));
    const QList<std::pair<int, QString>> items = {{1, "00"}, {11, "0A"}, {16, "0F"}, {17, "10"},
                                                  {161, "A0"}, {256, "FF"}};
    for (const auto& [index, text] : items) QCOMPARE(combo->itemText(index), text);
    QVERIFY(!combo->isEditable());
}

void CartbenchTests::timersAndUpDownControlsStartAsLaidOut() {
    ScriptedUiPort ui;
    FormEnvironment environment;  // the program's own intervals
    environment.ui = &ui;
    AddNes form(environment);
    QCOMPARE(form.timer1(), form.findChild<QTimer*>(QStringLiteral("Timer1")));
    QCOMPARE(form.timer2(), form.findChild<QTimer*>(QStringLiteral("Timer2")));
    QCOMPARE(form.timer1()->interval(), 1000);
    QCOMPARE(form.timer2()->interval(), 200);
    QVERIFY(!form.timer1()->isActive());
    QVERIFY(!form.timer2()->isActive());
    QCOMPARE(form.timer1()->property("Tag").toString(), QString());
    for (const char* name : {"VScroll1", "VScroll2"}) {
        auto* bar = Control<QScrollBar>(form, name);
        QCOMPARE(bar->orientation(), Qt::Vertical);
        QCOMPARE(bar->minimum(), 1);
        QCOMPARE(bar->maximum(), 9);
        QCOMPARE(bar->value(), 5);
    }
    QVERIFY(Control<QListWidget>(form, "List3")->isSortingEnabled());
    QVERIFY(Control<QRadioButton>(form, "Option5")->isChecked());
    QCOMPARE(Control<QLabel>(form, "Label9")->toolTip(), QStringLiteral("合成后的GBA文件大小"));
    QCOMPARE(Control<QLineEdit>(form, "Text6")->toolTip(), QStringLiteral("截取文件结尾地址（十六进制）"));
    // The address labels are sized to their text at their places.
    const struct {
        const char* name;
        const char* parent;
        QPoint place;
    } addresses[] = {{"Label2", "SSTab1Tab0", {24, 312}},
                     {"Label6", "SSTab1Tab1", {24, 312}},
                     {"Label3", "Frame1", {56, 52}}};
    for (const auto& a : addresses) {
        auto* label = Control<QLabel>(form, a.name);
        QCOMPARE(label->parentWidget()->objectName(), QString::fromLatin1(a.parent));
        QCOMPARE(label->pos(), a.place);
        QCOMPARE(label->text(), QStringLiteral("cartsmith.example"));
        QCOMPARE(label->size(), label->sizeHint());
    }
    QCOMPARE(form.tabs()->count(), 4);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(form.minimumSize(), form.maximumSize());
}

void CartbenchTests::exitsRemoveAStaleGbaCopy_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("afterTour");
    for (const char* how : {"Command4", "Command13", "Command8", "close"}) {
        QTest::newRow(how) << QString::fromLatin1(how) << true;
    }
    QTest::newRow("close during the tour") << "close" << false;
    QTest::newRow("close while a failed start waits") << "failed" << false;
}

void CartbenchTests::exitsRemoveAStaleGbaCopy() {
    QFETCH(QString, how);
    QFETCH(bool, afterTour);
    FormFixture fixture;
    AddNes& form = fixture.form();
    if (how == QLatin1String("failed")) WriteFileBytes(fixture.executable(), "no payload");
    fixture.startUp(afterTour);
    form.show();
    WriteFileBytes(fixture.folder() / "TEMPGBA.GBA", "copy");
    fs::create_directory(fixture.folder() / "Tempgba.gba.d");
    if (how.startsWith(QLatin1String("Command"))) {
        auto* button = Control<QPushButton>(form, how.toLatin1().constData());
        for (int tab = 0; tab < 4; ++tab) {
            if (form.tabPage(tab)->isAncestorOf(button)) form.tabs()->setCurrentIndex(tab);
        }
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        form.close();
    }
    QCOMPARE(fixture.endCount, 1);
    QVERIFY(!fs::exists(fixture.folder() / "TEMPGBA.GBA"));
    QVERIFY(fs::exists(fixture.folder() / "Tempgba.gba.d"));
    QVERIFY(!form.timer1()->isActive());
    QVERIFY(!form.timer2()->isActive());
    QTest::qWait(50);  // no tick and no second exit after the end
    QCOMPARE(fixture.endCount, 1);
}

void CartbenchTests::programFolderIsRecomputedAndRootsKeepOneSeparator() {
    QCOMPARE(FolderWithSeparator("/"), std::string("/"));
    QCOMPARE(FolderWithSeparator("/opt/cartsmith"), std::string("/opt/cartsmith/"));
#ifdef _WIN32
    QCOMPARE(FolderWithSeparator("C:\\"), std::string("C:\\"));
    QCOMPARE(FolderWithSeparator("C:\\Games"), std::string("C:\\Games\\"));
#endif

    // The exit looks in the folder as it is computed at that moment.
    FormFixture fixture;
    const fs::path other = fixture.tempFolder() / "moved";
    fs::create_directory(other);
    WriteFileBytes(other / "Tempgba.gba", "copy");
    std::string folder = fixture.programFolder();
    FormEnvironment environment;
    environment.ui = &fixture.ui;
    environment.programFolder = [&] { return folder; };
    environment.ownExecutable = fixture.executable();
    environment.endProgram = [] {};
    AddNes form(environment);
    form.StartUp();
    QVERIFY(fixture.ui.messages.empty());
    folder = FolderWithSeparator(other.string());
    QCOMPARE(form.programFolder(), folder);
    form.ExitProgram();
    QVERIFY(!fs::exists(other / "Tempgba.gba"));
}

void CartbenchTests::aboutPictureOpensTheMakersPage() {
    FormFixture fixture;
    fixture.startUp();
    AddNes& form = fixture.form();
    form.show();
    form.tabs()->setCurrentIndex(3);
    auto* image1 = Control<QLabel>(form, "Image1");
    QCOMPARE(image1->pixmap().size(), QSize(227, 182));
    QCOMPARE(image1->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!Control<QLabel>(form, "Image2")->pixmap().isNull());
    QVERIFY(!form.windowIcon().isNull());

    QTest::mouseClick(image1, Qt::LeftButton);
    QCOMPARE(fixture.ui.urls, (std::vector<QUrl>{QUrl(QString::fromLatin1(AddNes::kMakerAddress))}));
    QVERIFY(fixture.ui.messages.empty());

    // Without a browser the user is shown the address instead.
    fixture.ui.urlResult = false;
    QTest::mouseClick(image1, Qt::LeftButton);
    QCOMPARE(fixture.ui.messageTexts(), QStringList{QString::fromLatin1(AddNes::kMakerAddress)});
    QCOMPARE(Control<QLabel>(form, "Label2")->text(), QStringLiteral("cartsmith.example"));
}

void CartbenchTests::screenshotsOfEveryTab() {
    FormFixture fixture;
    fixture.startUp();
    AddNes& form = fixture.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QSignalBlocker quiet(form.tabs());  // no warning box for tab 1 in a picture
    const QString dir = QStringLiteral(CARTBENCH_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    for (int tab = 0; tab < 4; ++tab) {
        form.tabs()->setCurrentIndex(tab);
        const QImage shot = form.grab().toImage();
        QCOMPARE(shot.size(), QSize(AddNes::kClientWidth, AddNes::kClientHeight));
        QVERIFY(shot.save(dir + QStringLiteral("/tab%1.png").arg(tab)));
    }
}

void CartbenchTests::qtPortShowsModalBoxesAsAsked_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("press");  // the standard button the user presses
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shownText");
    const auto row = [](const char* name, BoxButtons b, BoxIcon i, const char* title,
                        QMessageBox::StandardButton press, const char* shownTitle,
                        QMessageBox::Icon shownIcon, BoxAnswer answer,
                        const char* text = "文件大小不正确！", const char* shownText = nullptr) {
        QTest::newRow(name) << int(b) << int(i) << QString::fromUtf8(title) << int(press)
                            << QString::fromUtf8(shownTitle) << int(shownIcon) << int(answer)
                            << QString::fromUtf8(text)
                            << QString::fromUtf8(shownText != nullptr ? shownText : text);
    };
    row("plain", BoxButtons::Ok, BoxIcon::None, "", QMessageBox::Ok, "Cartsmith",
        QMessageBox::NoIcon, BoxAnswer::Ok);
    row("error titled", BoxButtons::Ok, BoxIcon::Critical, "注意！", QMessageBox::Ok, "注意！",
        QMessageBox::Critical, BoxAnswer::Ok);
    row("question yes", BoxButtons::YesNo, BoxIcon::Information, "注意！", QMessageBox::Yes,
        "注意！", QMessageBox::Information, BoxAnswer::Yes);
    row("question no", BoxButtons::YesNo, BoxIcon::Question, "", QMessageBox::No, "Cartsmith",
        QMessageBox::Question, BoxAnswer::No);
    row("exclamation", BoxButtons::Ok, BoxIcon::Exclamation, "", QMessageBox::Ok, "Cartsmith",
        QMessageBox::Warning, BoxAnswer::Ok);
    // Carriage returns alone break the line as CR LF does.
    row("lone CRs break lines", BoxButtons::Ok, BoxIcon::Critical, "注意！", QMessageBox::Ok, "注意！",
        QMessageBox::Critical, BoxAnswer::Ok, "无法访问 E:\\\r\r设备尚未准备好",
        "无法访问 E:\\\n\n设备尚未准备好");
    row("CR LF", BoxButtons::Ok, BoxIcon::None, "", QMessageBox::Ok, "Cartsmith", QMessageBox::NoIcon,
        BoxAnswer::Ok, "a\r\nb\n\rc", "a\nb\n\nc");
}

void CartbenchTests::qtPortShowsModalBoxesAsAsked() {
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(int, press);
    QFETCH(QString, shownTitle);
    QFETCH(int, shownIcon);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(QString, shownText);
    QtUiPort port;
    QString seenTitle, seenText;
    int seenIcon = -1;
    QMessageBox::StandardButtons seenButtons;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        modal = true;
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        box->button(QMessageBox::StandardButton(press))->click();
    });
    const MessageBoxRequest request{text.toStdString(), title.toStdString(), BoxButtons(buttons),
                                    BoxIcon(icon)};
    const BoxAnswer result = port.showMessage(request);
    QVERIFY(modal);
    QCOMPARE(seenTitle, shownTitle);
    QCOMPARE(seenText, shownText);
    QCOMPARE(seenIcon, shownIcon);
    QCOMPARE(seenButtons, BoxButtons(buttons) == BoxButtons::YesNo
                              ? QMessageBox::Yes | QMessageBox::No
                              : QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(int(result), answer);
}

void CartbenchTests::qtPortTurnsWindowsFiltersIntoQtFilters() {
    QCOMPARE(QtUiPort::QtFilter(QStringLiteral("NES 游戏|*.NES")),
             QStringLiteral("NES 游戏 (*.NES *.nes)"));
    QCOMPARE(QtUiPort::QtFilter(QStringLiteral("Saves|*.Sav;*.bak|All|*.*")),
             QStringLiteral("Saves (*.Sav *.sav *.SAV *.bak *.BAK);;All (*.*)"));
    QCOMPARE(QtUiPort::QtFilter(QStringLiteral("Saves (*.sav)")), QStringLiteral("Saves (*.sav)"));
}

QTEST_MAIN(CartbenchTests)
#include "cartbench_tests.moc"
