// SPDX-License-Identifier: GPL-3.0-or-later
// The export, split and optimise page driven with QTest on real image files,
// checked with wimlib-imagex; and the rules behind its start button.
#include "pages/exportpage.h"

#include "common/language.h"
#include "imaging/imagingapi.h"
#include "imaging/taskrun.h"
#include "imaging/taskwimlib.h"
#include "metadata/mountsettings.h"
#include "pagedriver.h"
#include "pages/core/exportlogic.h"
#include "pages/core/exportworker.h"
#include "pages/core/imagenames.h"
#include "support/testenv.h"
#include "wimfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <memory>
#include <wimlib.h>

namespace {

// Short name for string number n of the language currently loaded, so that every expectation
// compares with the very text the page shows rather than with fixed words.
QString L(int n)
{
    return GetLanguageString(n);
}

// Paths of the image files that every test in this file shares; parts holds the split set in part
// order, so parts.value(1) is its second part.
struct Fixtures {
    QString root, source, wim, threeImages, esd, bigSource, big;
    QStringList parts;
};

// Builds the fixture files once, on the first call, through a function-local static that a lambda
// initialises; later calls return the same paths. The write results are not checked here: SetUp's
// check of three split parts stands in for them. Tests that change an image copy it into their own
// folder first, because a change to these files would reach every later test.
const Fixtures& Files()
{
    static const Fixtures f = [] {
        Fixtures x;
        x.root = MakeTestDir(QStringLiteral("exportfiles"));
        x.source = x.root + QStringLiteral("/source");
        MakeSourceTree(x.source, 3, 96 * 1024);
        x.wim = x.root + QStringLiteral("/one.wim");
        x.threeImages = x.root + QStringLiteral("/three.wim");
        x.esd = x.root + QStringLiteral("/solid.esd");
        WriteImageFile(x.source, x.wim, WIMLIB_COMPRESSION_TYPE_LZX);
        // The only fixture with three images, all of one source tree, so export and conversion can
        // tell "all images" from one.
        WriteImageFile(x.source, x.threeImages, WIMLIB_COMPRESSION_TYPE_XPRESS, 3);
        WriteImageFile(x.source, x.esd, WIMLIB_COMPRESSION_TYPE_LZMS);
        const QString whole = x.root + QStringLiteral("/whole.wim");
        WriteImageFile(x.source, whole, WIMLIB_COMPRESSION_TYPE_NONE, 2);
        // Split of an uncompressed file of two images at 120 KiB per part; SetUp requires exactly
        // three parts, so the size of the source tree and this limit together fix that count.
        x.parts = SplitImageFile(whole, x.root + QStringLiteral("/install.swm"), 120 * 1024);
        // Three megabytes of incompressible data, for the split.
        x.bigSource = x.root + QStringLiteral("/bigsource");
        MakeSourceTree(x.bigSource, 6, 512 * 1024);
        x.big = x.root + QStringLiteral("/big.wim");
        // Stored uncompressed so that the file stays about three megabytes: a 1 MB split then
        // gives three parts and a 5000 MB split is larger than the source.
        WriteImageFile(x.bigSource, x.big, WIMLIB_COMPRESSION_TYPE_NONE);
        return x;
    }();
    return f;
}

// Images without names, one of each tree: the layer cannot tell them from
// others by name.
bool WriteUnnamedImages(const QStringList& sources, const QString& path)
{
    // Each source folder becomes one image with no name (nullptr for the name). The && chain stops
    // adding images after the first failure and skips the write; the WIMStruct is freed on every
    // path after it was created. The write takes all images, no flags and one thread.
    WIMStruct* wim = nullptr;
    if (wimlib_create_new_wim(WIMLIB_COMPRESSION_TYPE_LZX, &wim) != 0)
        return false;
    bool ok = true;
    for (const QString& source : sources)
        ok = ok && wimlib_add_image(wim, QFile::encodeName(source).constData(), nullptr, nullptr, 0) == 0;
    ok = ok && wimlib_write(wim, QFile::encodeName(path).constData(), WIMLIB_ALL_IMAGES, 0, 1) == 0;
    wimlib_free(wim);
    return ok;
}

// Output of "wimlib-imagex info" with a 60 second limit; the exit status is ignored, so a failed
// run shows up as InfoField checks that find nothing.
QString ImagexInfo(const QString& path)
{
    QString out;
    RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("info"), path}, 60000, &out);
    return out;
}

// Finds the first line that starts with name and a colon and returns the rest of that line
// trimmed: "Image Count:   3" gives "3". The name is escaped, so blanks and other signs in it
// match literally; with no such line the capture, and so the result, is empty.
QString InfoField(const QString& info, const QString& name)
{
    const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral(":\\s*(.*)$"),
                                QRegularExpression::MultilineOption);
    return re.match(info).captured(1).trimmed();
}

bool Verified(const QString& path)
{
    return RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("verify"), path}) == 0;
}

// SHA-1 of the whole file; an empty array when the file cannot be opened, so a target that is
// absent both before and after a run compares equal.
QByteArray Digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result();
}

// The tree image `index` of `wim` holds, applied into a new folder.
QStringList AppliedTree(const QString& wim, int index, const QString& folder)
{
    // On a failed apply the result is a marker that no real listing holds, so the comparison with
    // the source tree fails visibly instead of matching two empty lists.
    if (RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("apply"), wim, QString::number(index), folder}) != 0)
        return {QStringLiteral("<apply failed>")};
    return ListTree(folder);
}

class ExportPageTest : public testing::Test {
protected:
    // The page is shown because the tests check isVisible, which is false for any widget whose
    // window was never shown. Each test gets a fresh page and a folder of its own, while the
    // images from Files() are shared.
    void SetUp() override
    {
        if (!PageTestSetupProblem().isEmpty())
            GTEST_SKIP() << PageTestSetupProblem().toStdString();
        ASSERT_EQ(Files().parts.size(), 3);
        m_page = std::make_unique<ExportPage>();
        m_page->show();
        m_dir = MakeTestDir(QStringLiteral("exportpage"));
    }

    // The task worker is shared by all pages, so the next test must not start while a task of this
    // one still runs; m_page is null when SetUp skipped before making it, and then nothing is
    // waited for.
    void TearDown() override
    {
        if (m_page)
            WaitUntil([] { return !TaskWorker().isRunning(); });
        m_page.reset();
    }

    // Looks the page's controls up by object name; a renamed control gives a null pointer here and
    // the test crashes where it uses it.
    QLineEdit* field(const char* name) { return m_page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return m_page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QCheckBox* box(const char* name) { return m_page->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    QSpinBox* spin() { return m_page->findChild<QSpinBox*>(QStringLiteral("imageNumber")); }
    QComboBox* compression() { return m_page->findChild<QComboBox*>(QStringLiteral("compression")); }
    QString info() { return m_page->messageBox()->toPlainText(); }

    // The names are in the order of the ExportTask values, as int(task) indexes them. The task
    // button is clicked only on a change, because the chosen task's button is hidden. The source
    // is set before the switch and the target after it.
    void choose(ExportTask task, const QString& source, const QString& target)
    {
        static const char* names[3] = {"taskExport", "taskSplit", "taskOptimize"};
        field("source")->setText(source);
        if (m_page->task() != task)
            QTest::mouseClick(button(names[int(task)]), Qt::LeftButton);
        field("target")->setText(target);
    }

    // Clicks start (answering the overwrite question, if one comes, with
    // `overwrite`) and waits until the page is idle again.
    void startAndWait(QMessageBox::StandardButton overwrite = QMessageBox::Yes)
    {
        // The answerer handles the message boxes of this one start; the log is cleared first so
        // that info() holds only this run's lines. The wait needs both the worker and the page to
        // be idle, since either may still be finishing after the other.
        BoxAnswerer answer({overwrite});
        m_page->messageBox()->clear();
        ASSERT_TRUE(button("start")->isEnabled());
        QTest::mouseClick(button("start"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && !m_page->isRunning(); }));
    }

    // The log line of a step followed by string 21; the tests use string 22 after the same step
    // for the other outcome.
    QString overallLine(int step) { return L(step) + L(21); }

    std::unique_ptr<ExportPage> m_page;
    QString m_dir;
};

// One row of the start-button table; source indexes the four paths built in the test, and parts
// and compression are given as the page would have read them from that file, not read here.
struct InputCase {
    const char* name;
    ExportTask task;
    int source;        // 0 plain WIM, 1 second split part, 2 ESD, 3 missing
    uint16_t parts;    // TotalParts the page read
    uint32_t compression;
    bool target;       // a target name is given
    uint64_t megabytes;
    bool start;
    int message;
};

class ExportInputRules : public testing::TestWithParam<InputCase> {};

// Checks CheckExportInputs on its own, with no page. Rows with source 3 point at a file that is
// never made, and there totalParts and compressionType are 0.
TEST_P(ExportInputRules, DecideTheStartButton)
{
    if (!PageTestSetupProblem().isEmpty())
        GTEST_SKIP() << PageTestSetupProblem().toStdString();
    const InputCase& c = GetParam();
    const QString sources[] = {Files().wim, Files().parts.value(1), Files().esd, Files().root + QStringLiteral("/gone.wim")};
    ExportInputs in;
    in.task = c.task;
    in.source = sources[c.source];
    in.target = c.target ? Files().root + QStringLiteral("/new-target.wim") : QString();
    in.totalParts = c.parts;
    in.compressionType = c.compression;
    in.partMegabytes = c.megabytes;
    const ExportInputState s = CheckExportInputs(in);
    EXPECT_EQ(s.start, c.start);
    EXPECT_EQ(s.message, c.message);
}

// The lambda turns each row's name into the test name, so every name must be unique and consist
// only of letters, digits and underscores. ExportMergesASplitSet and ExportRefusesAnLzmsSplitSet
// differ only in compression 1 against 3, and SplitAPart and OptimiseAPart expect the same
// messages 113 and 356 that the page test shows in its log.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportInputRules,
    testing::Values(InputCase{"ExportPlain", ExportTask::Export, 0, 1, 2, true, 0, true, 0},
                    InputCase{"ExportWithoutTarget", ExportTask::Export, 0, 1, 2, false, 0, false, 0},
                    InputCase{"ExportMissingSource", ExportTask::Export, 3, 0, 0, true, 0, false, 0},
                    InputCase{"ExportMergesASplitSet", ExportTask::Export, 1, 3, 1, true, 0, true, 0},
                    InputCase{"ExportRefusesAnLzmsSplitSet", ExportTask::Export, 1, 3, 3, true, 0, false, 0},
                    InputCase{"ExportOneEsd", ExportTask::Export, 2, 1, 3, true, 0, true, 0},
                    InputCase{"SplitPlain", ExportTask::Split, 0, 1, 2, true, 700, true, 0},
                    InputCase{"SplitWithoutSize", ExportTask::Split, 0, 1, 2, true, 0, false, 0},
                    InputCase{"SplitWithoutTarget", ExportTask::Split, 0, 1, 2, false, 700, false, 0},
                    InputCase{"SplitAPart", ExportTask::Split, 1, 3, 1, true, 700, false, 113},
                    InputCase{"SplitAnEsd", ExportTask::Split, 2, 1, 3, true, 700, false, 0},
                    InputCase{"OptimiseInPlace", ExportTask::Optimize, 0, 1, 2, false, 0, true, 0},
                    InputCase{"OptimiseIntoTarget", ExportTask::Optimize, 2, 1, 3, true, 0, true, 0},
                    InputCase{"OptimiseAPart", ExportTask::Optimize, 1, 3, 1, true, 0, false, 356},
                    InputCase{"OptimiseMissingSource", ExportTask::Optimize, 3, 0, 0, false, 0, false, 0}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// A part size is megabytes times 1048576: 700 MB gives 734003200 bytes and 5000 MB gives
// 5242880000, beyond 32 bits. Zero MB, a part larger than the source, and a product that would
// overflow 64 bits (UINT64_MAX / 2 MB) all give 0.
TEST(ExportRules, PartSizeIsSixtyFourBitAndBoundedByTheSource)
{
    struct Case {
        uint64_t megabytes, total, bytes;
    } cases[] = {
        {0, 2000000000ull, 0},                 // refused: 0
        {700, 2000000000ull, 734003200ull},    // as handed to the split
        {5000, 6000000000ull, 5242880000ull},  // beyond 32 bits
        {5000, 2000000000ull, 0},              // larger than the source
        {UINT64_MAX / 2, 2000000000ull, 0},    // no wrap-around
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitPartBytes(c.megabytes, c.total), c.bytes) << c.megabytes << " MB of " << c.total;
}

// The second argument is the compression type: an export of type 2 may stop safely and takes Yes
// as the safe stop, one of type 3 may only be forced. The conversion's list starts with 360 and
// has no 288.
TEST(ExportRules, StopQuestionsOfTheTasks)
{
    const ExportStopQuestion exportWim = StopQuestionFor(ExportTask::Export, 2);
    EXPECT_EQ(exportWim.lines, (std::vector<int>{123, 124, 125, 287, 288, 289}));
    EXPECT_TRUE(exportWim.safeStop && exportWim.forceStop && exportWim.safeAsYes);
    const ExportStopQuestion exportEsd = StopQuestionFor(ExportTask::Export, 3);
    EXPECT_FALSE(exportEsd.safeStop);
    EXPECT_TRUE(exportEsd.forceStop);
    const ExportStopQuestion split = StopQuestionFor(ExportTask::Split, 2);
    EXPECT_EQ(split.lines.front(), 290);
    EXPECT_FALSE(split.safeStop);
    const ExportStopQuestion optimise = StopQuestionFor(ExportTask::Optimize, 3);
    EXPECT_EQ(optimise.lines, (std::vector<int>{360, 124, 125, 287, 289}));
    EXPECT_TRUE(optimise.safeStop);
    EXPECT_FALSE(optimise.forceStop || optimise.safeAsYes);
}

// Walks the three tasks on one page and checks which controls each one shows, enables and uses for
// the start button.
TEST_F(ExportPageTest, TaskButtonsShowTheirControls)
{
    choose(ExportTask::Export, Files().threeImages, m_dir + QStringLiteral("/t.wim"));
    EXPECT_FALSE(button("taskExport")->isVisible());
    EXPECT_TRUE(button("taskSplit")->isVisible());
    EXPECT_TRUE(compression()->isVisible());
    EXPECT_FALSE(field("partSize")->isVisible());
    EXPECT_TRUE(spin()->isEnabled());
    // Image number 0 is shown as string 357 instead of a digit.
    EXPECT_EQ(spin()->text(), L(357)) << "image 0 reads as all images";
    EXPECT_FALSE(box("boot")->isEnabled()) << "no boot mark for all images";
    spin()->setValue(2);
    EXPECT_TRUE(box("boot")->isEnabled());
    // The name field follows the chosen image, here the second image of the fixture file.
    EXPECT_EQ(field("imageName")->text(), QStringLiteral("Image 2"));

    choose(ExportTask::Split, Files().threeImages, m_dir + QStringLiteral("/t.swm"));
    EXPECT_TRUE(field("partSize")->isVisible());
    EXPECT_FALSE(compression()->isVisible());
    EXPECT_FALSE(box("boot")->isEnabled());
    EXPECT_FALSE(box("allowDuplicates")->isEnabled());
    EXPECT_FALSE(button("start")->isEnabled()) << "no part size yet";
    // Any part size above zero is enough to enable start on a plain image.
    field("partSize")->setText(QStringLiteral("1"));
    EXPECT_TRUE(button("start")->isEnabled());
    EXPECT_EQ(button("start")->text(), L(117));

    // A split part as the source: message 113 once, start disabled.
    choose(ExportTask::Split, Files().parts.value(1), m_dir + QStringLiteral("/t.swm"));
    EXPECT_FALSE(button("start")->isEnabled());
    EXPECT_EQ(info().count(L(113)), 1);

    choose(ExportTask::Optimize, Files().wim, QString());
    EXPECT_TRUE(button("start")->isEnabled()) << "an empty target optimises in place";
    EXPECT_TRUE(compression()->isEnabled());
    choose(ExportTask::Optimize, Files().parts.value(1), QString());
    EXPECT_FALSE(button("start")->isEnabled());
    EXPECT_TRUE(info().contains(L(356)));

    // Export into an existing file takes that file's compression.
    choose(ExportTask::Export, Files().wim, Files().esd);
    EXPECT_FALSE(compression()->isEnabled());
    // Index 3 is the compression that the .esd fixture was written with.
    EXPECT_EQ(compression()->currentIndex(), 3);
}

TEST_F(ExportPageTest, ExportOfAllImagesWritesThemWithoutBootMark)
{
    const QString target = m_dir + QStringLiteral("/all.wim");
    // Image number 0, left as it is, exports all three images.
    choose(ExportTask::Export, Files().threeImages, target);
    box("boot")->setChecked(true); // disabled at "全部": has no effect
    startAndWait();
    EXPECT_TRUE(info().contains(overallLine(112))) << info().toStdString();
    const QString wi = ImagexInfo(target);
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("3"));
    // Boot Index 0 means no image is marked.
    EXPECT_EQ(InfoField(wi, QStringLiteral("Boot Index")), QStringLiteral("0"));
    EXPECT_TRUE(Verified(target));
}

TEST_F(ExportPageTest, OneImageWithBootMarkAndWithoutThePrivateElement)
{
    // The copy gets mount settings, and the test then checks that the exported image's XML holds
    // no kPrivateElement.
    const QString source = m_dir + QStringLiteral("/marked.wim");
    ASSERT_TRUE(QFile::copy(Files().threeImages, source));
    MOUNTSETTINGS settings;
    settings.MountPath = QStringLiteral("/mnt/somewhere");
    ASSERT_TRUE(WriteMountSettings(source, settings));
    const QString target = m_dir + QStringLiteral("/one.wim");
    choose(ExportTask::Export, source, target);
    spin()->setValue(1);
    box("boot")->setChecked(true);
    startAndWait();
    const QString wi = ImagexInfo(target);
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("1"));
    EXPECT_EQ(InfoField(wi, QStringLiteral("Boot Index")), QStringLiteral("1"));
    QString xml;
    RunTool(QStringLiteral("wimlib-imagex"), {QStringLiteral("info"), target, QStringLiteral("--extract-xml"),
                                               m_dir + QStringLiteral("/x.xml")});
    QFile f(m_dir + QStringLiteral("/x.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    // The extracted XML is UTF-16, so the bytes are read as 16-bit units; a trailing odd byte
    // would be dropped by the division.
    xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    EXPECT_FALSE(xml.contains(QLatin1String(kPrivateElement))) << xml.toStdString();
}

// The same image twice: the layer refuses it by name and, for an unnamed
// one, by its tree; box 362 lets both in.
TEST_F(ExportPageTest, SameImageTwiceNeedsAllowDuplicates)
{
    // The loop runs once for the named fixture and once for an unnamed file of the same tree. Each
    // time the first export into a new target succeeds, a second one into that target is refused
    // without changing its bytes, and with the duplicate box checked it succeeds with two images.
    // The box is unchecked again so the next pass starts refused.
    const QString unnamed = m_dir + QStringLiteral("/unnamed.wim");
    ASSERT_TRUE(WriteUnnamedImages({Files().source}, unnamed));
    for (const QString& source : {Files().wim, unnamed}) {
        SCOPED_TRACE(source.toStdString());
        const QString target = m_dir + QStringLiteral("/twice-") + QFileInfo(source).baseName() + QStringLiteral(".wim");
        choose(ExportTask::Export, source, target);
        startAndWait();
        ASSERT_TRUE(info().contains(overallLine(112))) << info().toStdString();
        const QByteArray before = Digest(target);

        startAndWait();
        EXPECT_TRUE(info().contains(L(112) + L(22))) << info().toStdString();
        EXPECT_TRUE(info().trimmed().endsWith(L(352))) << info().toStdString();
        // A named image is refused by its name before anything is written,
        // and the log says which name.
        if (source == Files().wim) {
            // The expected log line is made from the name lists of both files, as the page itself
            // would; a file whose names cannot be read counts as one without names.
            const QString line = ExportNameClash(ReadImageNames(source).value_or(std::vector<QString>{}),
                                                 ReadImageNames(target).value_or(std::vector<QString>{}));
            EXPECT_FALSE(line.isEmpty());
            EXPECT_TRUE(info().contains(line)) << info().toStdString();
        }
        EXPECT_EQ(Digest(target), before) << "a refused export leaves the target alone";

        box("allowDuplicates")->setChecked(true);
        startAndWait();
        EXPECT_TRUE(info().contains(overallLine(112))) << info().toStdString();
        EXPECT_EQ(InfoField(ImagexInfo(target), QStringLiteral("Image Count")), QStringLiteral("2"));
        box("allowDuplicates")->setChecked(false);
    }
}

TEST_F(ExportPageTest, AllImagesOfASplitSetChosenByItsSecondPartMerge)
{
    const QString target = m_dir + QStringLiteral("/merged.wim");
    choose(ExportTask::Export, Files().parts.value(1), target);
    // The part count is read from the second part itself, not from the first.
    ASSERT_EQ(m_page->fileInfo().TotalParts, 3);
    startAndWait();
    EXPECT_TRUE(info().contains(overallLine(112))) << info().toStdString();
    const QString wi = ImagexInfo(target);
    // "1/1": the merged target is a single file, no longer a part of a set.
    EXPECT_EQ(InfoField(wi, QStringLiteral("Part Number")), QStringLiteral("1/1"));
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("2"));
    EXPECT_TRUE(Verified(target));
    // Image 2 of the merged file must hold the same tree as the source it was made from.
    EXPECT_EQ(AppliedTree(target, 2, m_dir + QStringLiteral("/applied")), ListTree(Files().source));
}

TEST_F(ExportPageTest, SplitListsItsPartsAndRefusesABadSize)
{
    const QString target = m_dir + QStringLiteral("/parts.swm");
    choose(ExportTask::Split, Files().big, target);
    field("partSize")->setText(QStringLiteral("5000"));
    startAndWait();
    // 5000 MB is far above the three megabytes of big.wim, so the split is refused and nothing is
    // written.
    EXPECT_TRUE(info().contains(L(121))) << "larger than the source";
    EXPECT_FALSE(QFile::exists(target));

    field("partSize")->setText(QStringLiteral("1"));
    startAndWait();
    EXPECT_TRUE(info().contains(overallLine(101))) << info().toStdString();
    // Later parts are named after the target with the part number before the extension: parts.swm,
    // parts2.swm, parts3.swm.
    const QStringList written = {target, m_dir + QStringLiteral("/parts2.swm"), m_dir + QStringLiteral("/parts3.swm")};
    for (const QString& part : written) {
        EXPECT_TRUE(QFile::exists(part)) << part.toStdString();
        EXPECT_TRUE(info().contains(part + u'\n')) << "listed: " << part.toStdString();
    }
    const QString wi = ImagexInfo(target);
    EXPECT_TRUE(InfoField(wi, QStringLiteral("Part Number")).startsWith(QStringLiteral("1/")));

    // Splitting again over the old set, after Yes: the new set takes the
    // names only once written; No leaves the old one.
    const QByteArray old = Digest(target);
    startAndWait(QMessageBox::No);
    EXPECT_EQ(Digest(target), old);
    field("partSize")->setText(QStringLiteral("2"));
    startAndWait(QMessageBox::Yes);
    EXPECT_TRUE(info().contains(overallLine(101))) << info().toStdString();
    EXPECT_NE(Digest(target), old);
    EXPECT_TRUE(InfoField(ImagexInfo(target), QStringLiteral("Part Number")).startsWith(QStringLiteral("1/2")));
    // A file with "kestrel-new" in its name left in the folder would mean the new set's temporary
    // files were not all renamed or removed.
    EXPECT_EQ(QDir(m_dir).entryList({QStringLiteral("*kestrel-new*")}, QDir::Files), QStringList());
    // The glob hands all parts to verify, which checks the whole set starting from its first part.
    EXPECT_EQ(RunTool(QStringLiteral("wimlib-imagex"),
                      {QStringLiteral("verify"), target, QStringLiteral("--ref=") + m_dir + QStringLiteral("/parts*.swm")}),
              0);
}

// An older set of the same name whose first part is gone still has its
// later parts: the split asks once all the same, No keeps them, and Yes
// writes the new set and removes the old parts above its count.
TEST_F(ExportPageTest, SplitOverTheLaterPartsOfAnOlderSetAsksOnce)
{
    // A 1 MB split makes three parts; removing the first leaves only older2 and older3 of that
    // set, so the target name itself no longer exists when the 2 MB split starts.
    const QString target = m_dir + QStringLiteral("/older.swm");
    choose(ExportTask::Split, Files().big, target);
    field("partSize")->setText(QStringLiteral("1"));
    startAndWait();
    const QString second = m_dir + QStringLiteral("/older2.swm");
    const QString third = m_dir + QStringLiteral("/older3.swm");
    ASSERT_TRUE(QFile::exists(third));
    ASSERT_TRUE(QFile::remove(target));
    const QByteArray oldSecond = Digest(second);

    field("partSize")->setText(QStringLiteral("2"));
    // No comes first, so that the old parts are still there to be asked about for Yes; each pass
    // must ask exactly once.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        BoxAnswerer asked({answer});
        m_page->messageBox()->clear();
        QTest::mouseClick(button("start"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && !m_page->isRunning(); }));
        EXPECT_EQ(asked.count(), 1);
        if (answer == QMessageBox::No) {
            EXPECT_FALSE(QFile::exists(target));
            EXPECT_EQ(Digest(second), oldSecond);
            EXPECT_TRUE(QFile::exists(third));
        }
    }
    EXPECT_TRUE(info().contains(overallLine(101))) << info().toStdString();
    EXPECT_TRUE(InfoField(ImagexInfo(target), QStringLiteral("Part Number")).startsWith(QStringLiteral("1/2")));
    EXPECT_NE(Digest(second), oldSecond);
    // The new set has two parts, so older3 is above its count and must be removed after Yes.
    EXPECT_FALSE(QFile::exists(third)) << "a part of the older set was left";
}

// A conversion into its own source is refused as an export into it is: no
// overwrite question first, no error code after, the file as it was.
TEST_F(ExportPageTest, ConvertIntoItsOwnSourceIsRefusedWithoutAQuestion)
{
    const QString source = m_dir + QStringLiteral("/self.wim");
    ASSERT_TRUE(QFile::copy(Files().threeImages, source));
    const QByteArray before = Digest(source);
    choose(ExportTask::Optimize, source, source);
    // Index 3 asks for a conversion into another compression, so the target is really written
    // rather than left as it is.
    compression()->setCurrentIndex(3);
    BoxAnswerer asked({QMessageBox::Yes});
    m_page->messageBox()->clear();
    QTest::mouseClick(button("start"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && !m_page->isRunning(); }));
    EXPECT_EQ(asked.count(), 0);
    EXPECT_TRUE(info().contains(L(363))) << info().toStdString();
    EXPECT_TRUE(info().contains(L(353) + L(22))) << info().toStdString();
    // String 355, which the stopped conversion below does show, stays out: the refusal happens
    // before any step could fail.
    EXPECT_FALSE(info().contains(L(355))) << info().toStdString();
    EXPECT_EQ(Digest(source), before);
}

// Choosing a task hides its own button and shows the heading in its place:
// the other two buttons stay where they were.
TEST_F(ExportPageTest, TaskButtonsKeepTheirPlaces)
{
    // With no source and no target only the layout is checked. The map keeps each button's place
    // from the first time it is seen; emplace returns false for first on a later visit, and then
    // the place must be the same.
    const char* names[3] = {"taskExport", "taskSplit", "taskOptimize"};
    QLabel* heading = m_page->findChild<QLabel*>(QStringLiteral("taskHeading"));
    ASSERT_TRUE(heading);
    std::map<std::string, QRect> places;
    for (int chosen = 0; chosen < 3; ++chosen) {
        SCOPED_TRACE(names[chosen]);
        choose(ExportTask(chosen), QString(), QString());
        ASSERT_EQ(m_page->task(), ExportTask(chosen));
        // Lets the layout apply the shown and hidden buttons before geometries are read.
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            if (i == chosen) {
                EXPECT_FALSE(button(names[i])->isVisible());
                continue;
            }
            const auto [it, first] = places.emplace(names[i], button(names[i])->geometry());
            if (!first) {
                EXPECT_EQ(button(names[i])->geometry(), it->second) << names[i] << " moved";
            }
        }
        // The heading holds the chosen button's place, between its neighbours.
        if (chosen > 0) {
            EXPECT_LT(button(names[chosen - 1])->geometry().right(), heading->geometry().left());
        }
        if (chosen < 2) {
            EXPECT_GT(button(names[chosen + 1])->geometry().left(), heading->geometry().right());
        }
    }
}

TEST_F(ExportPageTest, ConvertToEsdAndBackKeepsTheTree)
{
    const QString esd = m_dir + QStringLiteral("/converted.esd");
    const QString back = m_dir + QStringLiteral("/back.wim");
    choose(ExportTask::Optimize, Files().threeImages, esd);
    // Index 3 converts into LZMS; version 3584 marks the result as a solid file.
    compression()->setCurrentIndex(3);
    startAndWait();
    EXPECT_TRUE(info().contains(overallLine(353))) << info().toStdString();
    QString wi = ImagexInfo(esd);
    EXPECT_EQ(InfoField(wi, QStringLiteral("Compression")), QStringLiteral("LZMS"));
    EXPECT_EQ(InfoField(wi, QStringLiteral("Version")), QStringLiteral("3584")) << "a solid file";
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("3"));
    EXPECT_TRUE(Verified(esd));

    choose(ExportTask::Optimize, esd, back);
    // Index 2 converts back into LZX; image 3 must still apply to the source tree.
    compression()->setCurrentIndex(2);
    startAndWait();
    wi = ImagexInfo(back);
    EXPECT_EQ(InfoField(wi, QStringLiteral("Compression")), QStringLiteral("LZX"));
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("3"));
    EXPECT_TRUE(Verified(back));
    EXPECT_EQ(AppliedTree(back, 3, m_dir + QStringLiteral("/applied")), ListTree(Files().source));
}

TEST_F(ExportPageTest, OptimiseInPlaceKeepsEveryImage)
{
    const QString file = m_dir + QStringLiteral("/inplace.wim");
    ASSERT_TRUE(QFile::copy(Files().threeImages, file));
    // An empty target optimises in place; its success is logged with string 354 rather than the
    // 353 of a conversion into a target.
    choose(ExportTask::Optimize, file, QString());
    compression()->setCurrentIndex(2);
    startAndWait();
    EXPECT_TRUE(info().contains(overallLine(354))) << info().toStdString();
    const QString wi = ImagexInfo(file);
    EXPECT_EQ(InfoField(wi, QStringLiteral("Compression")), QStringLiteral("LZX"));
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("3"));
    EXPECT_TRUE(Verified(file));
}

// A target that is the source, by another name too, is refused and the file
// stays as it was.
TEST_F(ExportPageTest, TargetThatIsTheSourceIsRefused)
{
    const QString file = m_dir + QStringLiteral("/self.wim");
    ASSERT_TRUE(QFile::copy(Files().big, file));
    const QString link = m_dir + QStringLiteral("/link.wim");
    // QFile::link makes a symbolic link here, so the link names the same file under another path.
    ASSERT_TRUE(QFile::link(file, link));
    const QByteArray before = Digest(file);
    struct Case {
        ExportTask task;
        QString target;
        int overall;
    } cases[] = {{ExportTask::Export, file, 112}, {ExportTask::Export, link, 112}, {ExportTask::Split, link, 101},
                 {ExportTask::Optimize, file, 353}};
    // The part size is set in every case, although only the split uses it. Each case expects
    // string 363, the failed overall line of its task, and the source's bytes unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.task));
        choose(c.task, file, c.target);
        field("partSize")->setText(QStringLiteral("1"));
        startAndWait(QMessageBox::Yes);
        EXPECT_TRUE(info().contains(L(363))) << info().toStdString();
        EXPECT_TRUE(info().contains(L(c.overall) + L(22))) << info().toStdString();
        EXPECT_EQ(Digest(file), before);
    }
    // A part of the source's split set is the source too.
    const QByteArray part3 = Digest(Files().parts.value(2));
    // The third part belongs to the same set as the second part chosen as source.
    choose(ExportTask::Export, Files().parts.value(1), Files().parts.value(2));
    startAndWait();
    EXPECT_TRUE(info().contains(L(363)));
    EXPECT_EQ(Digest(Files().parts.value(2)), part3);
}

// Halts the worker at the closed gate before the second image's export, as
// a callback waiting for the stop question would, until the test has
// answered it.
decltype(ImagingApi.WIMExportImage) g_realExport = nullptr;
// Atomic because the worker thread increments it while the test thread polls it.
std::atomic<int> g_exports{0};
BOOL GateClosingExport(HANDLE image, HANDLE target, DWORD flags)
{
    // Only the second call stops: it closes the gate and blocks until something opens it again, so
    // the first image is exported and the second is held before it runs.
    if (++g_exports == 2) {
        OperationGate().reset();
        OperationGate().wait();
    }
    return g_realExport(image, target, flags);
}

TEST_F(ExportPageTest, SafeStopMidExportLeavesTheTargetAsItWas)
{
    // The second image brings data the target lacks, so that its export
    // sends progress messages (where the worker halts at the closed gate).
    const QString source = m_dir + QStringLiteral("/two.wim");
    // The target already holds the first tree, so only the second image brings new data.
    ASSERT_TRUE(WriteUnnamedImages({Files().source, Files().bigSource}, source));
    const QString target = m_dir + QStringLiteral("/kept.wim");
    ASSERT_TRUE(WriteUnnamedImages({Files().source}, target));
    choose(ExportTask::Export, source, target);
    g_realExport = ImagingApi.WIMExportImage;
    g_exports = 0;
    ImagingApi.WIMExportImage = &GateClosingExport;
    QTest::mouseClick(button("start"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] { return button("stop")->isVisible(); }));
    // The stop button alone is not enough: the click must come once the worker is held in the
    // second export.
    ASSERT_TRUE(WaitUntil([] { return g_exports >= 2; }));
    {
        BoxAnswerer answer({QMessageBox::Yes});
        QTest::mouseClick(button("stop"), Qt::LeftButton);
        // The source and target are LZX (type 2), so the question is the export one whose first
        // line is 123, and Yes takes the safe stop as StopQuestionFor says.
        EXPECT_EQ(answer.count(), 1);
        EXPECT_TRUE(answer.texts().value(0).startsWith(L(123)));
        ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && !m_page->isRunning(); }));
    }
    ImagingApi.WIMExportImage = g_realExport;
    EXPECT_TRUE(info().contains(L(112) + L(22))) << info().toStdString();
    EXPECT_TRUE(info().trimmed().endsWith(L(20))) << info().toStdString();
    const QString wi = ImagexInfo(target);
    // The exported images are written as one change when the target closes:
    // a stop before that write leaves the target exactly as it was.
    EXPECT_EQ(InfoField(wi, QStringLiteral("Image Count")), QStringLiteral("1")) << "its own image only";
    EXPECT_TRUE(Verified(target));
    EXPECT_TRUE(button("start")->isVisible());
    EXPECT_TRUE(field("source")->isEnabled());
}

} // namespace

namespace {

// Closes the gate right before the conversion writes, so that the worker
// halts in wimlib's first progress message until the stop question is
// answered.
decltype(WimlibApi.wimlib_write) g_realWrite = nullptr;
std::atomic<int> g_writes{0};
int GateClosingWrite(WIMStruct* wim, const wimlib_tchar* path, int image, int flags, unsigned threads)
{
    ++g_writes;
    OperationGate().reset();
    return g_realWrite(wim, path, image, flags, threads);
}

// A stopped conversion leaves no partial target, and an earlier target as it
// was.
TEST_F(ExportPageTest, StoppedConversionLeavesNoPartialTarget)
{
    // Runs once into a new file, where Digest gives an empty array both before and after because
    // the file is never made, and once over a copy of the .esd fixture, whose bytes must stay the
    // same.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "new file");
        const QString target = m_dir + (existing ? QStringLiteral("/old.esd") : QStringLiteral("/new.esd"));
        if (existing) {
            ASSERT_TRUE(QFile::copy(Files().esd, target));
        }
        const QByteArray before = Digest(target);
        choose(ExportTask::Optimize, Files().big, target);
        compression()->setCurrentIndex(3);
        g_realWrite = WimlibApi.wimlib_write;
        g_writes = 0;
        WimlibApi.wimlib_write = &GateClosingWrite;
        {
            // The answerer only covers a possible overwrite question and ends once the stop button
            // shows; for the new file no question comes.
            BoxAnswerer overwrite({QMessageBox::Yes});
            QTest::mouseClick(button("start"), Qt::LeftButton);
            ASSERT_TRUE(WaitUntil([this] { return button("stop")->isVisible(); }));
        }
        ASSERT_TRUE(WaitUntil([] { return g_writes.load() >= 1; }));
        {
            BoxAnswerer answer({QMessageBox::Ok});
            QTest::mouseClick(button("stop"), Qt::LeftButton);
            EXPECT_EQ(answer.count(), 1);
            // The conversion's stop question starts with 360, as StopQuestionFor gives for an
            // optimise of type 3, which has a safe stop but no forced one.
            EXPECT_TRUE(answer.texts().value(0).startsWith(L(360)));
            ASSERT_TRUE(WaitUntil([this] { return !TaskWorker().isRunning() && !m_page->isRunning(); }));
        }
        WimlibApi.wimlib_write = g_realWrite;
        EXPECT_TRUE(info().contains(L(353) + L(22))) << info().toStdString();
        EXPECT_TRUE(info().contains(L(355))) << "the error number";
        // wimlib's English words stay out of the Chinese lines.
        EXPECT_FALSE(info().contains(WimlibErrorText(WIMLIB_ERR_ABORTED_BY_PROGRESS))) << info().toStdString();
        EXPECT_TRUE(info().trimmed().endsWith(L(20))) << info().toStdString();
        EXPECT_EQ(QFile::exists(target), existing);
        EXPECT_EQ(Digest(target), before);
        // Neither pass may leave a temporary "kestrel-new" file behind in the folder.
        EXPECT_EQ(QDir(m_dir).entryList({QStringLiteral("*kestrel-new*")}, QDir::Files), QStringList());
    }
}

} // namespace
