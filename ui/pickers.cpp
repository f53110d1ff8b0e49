// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers.h"

#include "common/language.h"
#include "common/textutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <array>

namespace {

// One folder per PickerKind, indexed by the enum's value (0 to 3); the function-local static lives
// for the rest of the process and is shared by every picker call.
std::array<QString, 4>& Remembered()
{
    static std::array<QString, 4> folders;
    return folders;
}

QString& RememberedSlot(PickerKind kind)
{
    return Remembered()[size_t(kind)];
}

void Remember(PickerKind kind, const QString& folder)
{
    // Stored after the same CutToUnits pass with kPathUnits that the returned paths get.
    RememberedSlot(kind) = CutToUnits(folder, kPathUnits);
}


// "*.WIM;*.SWM" becomes "name (*.WIM *.SWM)"; Qt matches the patterns
// ignoring case, as the designed dialogs do. A name that already shows the
// patterns in parentheses ("图标文件(*.ICO)") keeps its own text and is not
// given them twice.
QString QtFilter(const QString& name, const QString& pattern)
{
    // Worked example: pattern "*.WIM; *.SWM" splits into "*.WIM" and " *.SWM", is trimmed, and
    // joins to "*.WIM *.SWM", so the name "Images" gives "Images (*.WIM *.SWM)".
    QStringList parts = pattern.split(u';', Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    const QString patterns = parts.join(u' ');
    const QString trimmed = name.trimmed();
    const qsizetype open = trimmed.lastIndexOf(u'(');
    if (open >= 0 && trimmed.endsWith(u')')) {
        // Takes the text between the last "(" and the closing ")": for "a(*.X)" the size is 6 and
        // open is 1, so mid(2, 3) gives "*.X". Semicolons in it become spaces so that it compares
        // with the joined patterns.
        QString shown = trimmed.mid(open + 1, trimmed.size() - open - 2);
        shown.replace(u';', u' ');
        if (shown.simplified().compare(patterns, Qt::CaseInsensitive) == 0)
            return trimmed;
    }
    // The untrimmed name is used here; only the match test above works on the trimmed one.
    return name + QStringLiteral(" (") + patterns + u')';
}

// The folder a field's path lies in: the path itself when it is a folder,
// else the nearest existing folder above it; empty when there is none.
QString FolderOfField(const QString& path)
{
    // A blank field gives no folder, so Prepare falls back to the remembered one.
    if (path.trimmed().isEmpty())
        return {};
    QFileInfo info(path);
    if (info.isDir())
        return info.absoluteFilePath();
    QDir dir = info.absoluteDir();
    // Climbs at most 64 levels; cdUp fails at the top of the tree, which ends the search with no
    // folder.
    for (int up = 0; up < 64 && !dir.exists(); ++up) {
        if (!dir.cdUp())
            return {};
    }
    // Checked again because the loop can stop on its level cap while the folder still does not
    // exist.
    return dir.exists() ? dir.absolutePath() : QString();
}

// The file list's dates in the default locale, the interface's: Qt's model
// writes them in the system's.
class LocalDatesModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Column 3 is QFileSystemModel's last-modified column; every other column and role passes
        // through unchanged.
        if (role == Qt::DisplayRole && index.column() == 3) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                // The index must be mapped back to the source model before asking it for the date.
                const QDateTime changed = files->lastModified(mapToSource(index));
                if (changed.isValid())
                    return QLocale().toString(changed, QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

void Prepare(QFileDialog& dialog, PickerKind kind, const QString& title, const QString& fieldPath = {})
{
    // Must come first: the proxy model and the lookups by object name ("treeView", "sidebar",
    // "fileNameEdit", "splitter") only work on Qt's own widget-based dialog, not on a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Parented to the dialog, so it is deleted with it.
    dialog.setProxyModel(new LocalDatesModel(&dialog));
    FitFileDialog(dialog);
    dialog.setWindowTitle(title);
    // The field's folder wins over the remembered one; the remembered folder is used only when the
    // field gives none.
    QString start = FolderOfField(fieldPath);
    if (start.isEmpty())
        start = RememberedSlot(kind);
    // Falls back to the home folder when there is no start or when the remembered folder has since
    // stopped being a folder.
    dialog.setDirectory(start.isEmpty() || !QFileInfo(start).isDir() ? QDir::homePath() : start);
}

QLineEdit* FileNameBox(QFileDialog& dialog)
{
    // Null when the dialog has no child of that object name; every caller checks for it.
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QString WithoutTrailingSlash(QString path)
{
    // Strips any number of trailing slashes ("/a//" gives "/a") but keeps the root "/" itself,
    // because the size must stay above 1.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The name box and its label follow the selection: "文件夹 : " or "文件 : "
// and the item's path.
void FollowSelection(QFileDialog& dialog)
{
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&dialog](const QString& path) {
        if (path.isEmpty())
            return;
        const bool isDir = QFileInfo(path).isDir();
        // The label is rebuilt from the language text on every selection change, so it always
        // matches the current item's kind.
        dialog.setLabelText(QFileDialog::FileName, GetLanguageString(isDir ? 347 : 348) + QStringLiteral(" : "));
        // Left alone while the user is typing in the box (it has focus), and not rewritten when it
        // already holds the path.
        if (QLineEdit* box = FileNameBox(dialog); box && box->text() != path && !box->hasFocus())
            box->setText(path);
    });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog](const QString& dir) {
        // Entering a folder puts that folder's path in the box, so confirming at once picks it; a
        // path that is not a folder clears the box.
        if (QLineEdit* box = FileNameBox(dialog))
            box->setText(QFileInfo(dir).isDir() ? dir : QString());
    });
}

// The open dialog that also takes a folder: confirming with the path of an
// existing folder (or file) in the name box ends the dialog with it.
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Empty unless accept took the path from the name box; PickFileOrFolder then falls back to the
    // dialog's selection.
    QString chosenPath() const { return m_result; }

    void accept() override
    {
        QString text;
        if (QLineEdit* box = FileNameBox(*this))
            text = box->text().trimmed();
        if (!text.isEmpty()) {
            // A relative entry is resolved against the folder being shown; an absolute one is kept
            // as it is.
            const QString path = QDir(directory()).absoluteFilePath(text);
            const QFileInfo info(path);
            if (info.exists() && (info.isDir() || info.isFile())) {
                m_result = WithoutTrailingSlash(QDir::cleanPath(info.absoluteFilePath()));
                // Ends the dialog directly instead of through QFileDialog::accept, which in
                // ExistingFile mode would open a typed folder rather than return it.
                done(QDialog::Accepted);
                return;
            }
        }
        // An empty box, or a path that names nothing, goes through the base dialog's normal
        // handling.
        QFileDialog::accept();
    }

private:
    QString m_result;
};

QString FirstSelected(const QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    // Only the first selected path is used; nothing selected gives an empty text.
    return files.isEmpty() ? QString() : CutToUnits(files.first(), kPathUnits);
}

} // namespace

void FitFileDialog(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    // Size, type and date always show whole; the name takes the rest.
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    // Setting the last section not to stretch first lets the name column, section 0, take all the
    // spare width.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    // Opened wide enough for those columns as they will read: the widest
    // size, a folder's and an image file's type, a date with two-digit
    // parts, and a name of some thirty characters.
    const QFontMetrics metrics(view->font());
    const QLocale locale;
    const QString samples[] = {
        locale.formattedDataSize(qint64(1023) * 1024 * 1024 + 1023 * 1024 * 1000),
        QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment(),
        QMimeDatabase().mimeTypeForName(QStringLiteral("application/x-ms-wim")).comment(),
        locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat),
    };
    // The gap of four "M" widths pads each measured column.
    const int gap = metrics.horizontalAdvance(QStringLiteral("MMMM"));
    // The name column is budgeted at thirty "M" widths, and each other column at its sample text
    // plus one gap; the type column uses the wider of the two type samples.
    int columns = metrics.horizontalAdvance(QString(30, u'M'));
    columns += metrics.horizontalAdvance(samples[0]) + gap;
    columns += std::max(metrics.horizontalAdvance(samples[1]), metrics.horizontalAdvance(samples[2])) + gap;
    columns += metrics.horizontalAdvance(samples[3]) + gap;
    // The places on the left ("Computer", the home folder) show whole too.
    int side = 0;
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (sidebar && sidebar->model()) {
        const QFontMetrics sideMetrics(sidebar->font());
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QString text = sidebar->model()->index(row, 0).data().toString();
            side = std::max(side, sideMetrics.horizontalAdvance(text));
        }
        side += sidebar->iconSize().width() + gap;
        // Kept no narrower than the sidebar's own size hint and no wider than 24 "M" widths, so a
        // long place name cannot crowd out the file list.
        side = std::clamp(side, sidebar->sizeHint().width(), metrics.horizontalAdvance(QString(24, u'M')));
    }
    // Adds four more gaps to the sidebar and the column budget; the height is thirty text lines.
    const QSize wanted(side + columns + 4 * gap, metrics.height() * 30);
    // Never smaller than the dialog's own hint, and then cut down to the screen's available area
    // so the dialog never opens larger than the screen.
    QSize size = dialog.sizeHint().expandedTo(wanted);
    if (const QScreen* screen = dialog.screen())
        size = size.boundedTo(screen->availableSize());
    dialog.resize(size);
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")); splitter && side > 0)
        splitter->setSizes({side, std::max(size.width() - side, 1)});
}

QString RememberedFolder(PickerKind kind)
{
    return RememberedSlot(kind);
}

QString FirstPatternExtension(const QString& pattern)
{
    // Worked example: "*.WIM;*.ESD" has its dot at 1 and its semicolon at 5, so mid(1, 4) gives
    // ".WIM"; a pattern without ";" runs to the end.
    const qsizetype dot = pattern.indexOf(u'.');
    if (dot < 0)
        return QString();
    const qsizetype semi = pattern.indexOf(u';', dot);
    return pattern.mid(dot, semi < 0 ? -1 : semi - dot);
}

QString MakeNewFolder(const QString& parent, const QString& name)
{
    const QDir dir(parent);
    // An empty name or a parent that does not exist makes nothing.
    if (name.isEmpty() || !dir.exists())
        return QString();
    // Bounded, so that a folder that refuses new entries cannot keep us here.
    for (int n = 1; n < 10000; ++n) {
        // The first try is the bare name; from the second on, the number is added, as in "name
        // (2)" and "name (3)".
        const QString candidate = n == 1 ? name : name + QStringLiteral(" (%1)").arg(n);
        const QString path = dir.absoluteFilePath(candidate);
        if (QFileInfo::exists(path))
            continue;
        // A failed mkdir ends the search with an empty result instead of trying the next number.
        return dir.mkdir(candidate) ? path : QString();
    }
    return QString();
}

QString PickOpenFile(QWidget* owner, const QString& title, const QString& filterName, const QString& filterPattern,
                     const QString& fieldPath)
{
    QFileDialog dialog(owner);
    Prepare(dialog, PickerKind::OpenFile, title, fieldPath);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFilter(filterName, filterPattern));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString path = FirstSelected(dialog);
    // Cancelling or selecting something other than an existing file gives an empty text, and the
    // remembered folder stays as it was.
    if (!QFileInfo(path).isFile())
        return QString();
    // Remembers the folder that holds the file.
    Remember(PickerKind::OpenFile, QFileInfo(path).absolutePath());
    return path;
}

QString PickSaveFile(QWidget* owner, const QString& title, const QString& filterName, const QString& filterPattern,
                     const QString& proposedBaseName, const QString& fieldPath)
{
    QFileDialog dialog(owner);
    Prepare(dialog, PickerKind::SaveFile, title, fieldPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(QtFilter(filterName, filterPattern));
    const QString ext = FirstPatternExtension(filterPattern);
    // A lone "." is not set as the suffix; setDefaultSuffix takes the extension without its dot,
    // such as "WIM".
    if (ext.size() > 1)
        dialog.setDefaultSuffix(ext.mid(1));
    // With base "install" and pattern "*.WIM;*.SWM", the name box starts with "install.WIM".
    dialog.selectFile(proposedBaseName + ext);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString path = FirstSelected(dialog);
    // A save target need not exist yet, so only an empty result or an existing folder is refused.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return QString();
    Remember(PickerKind::SaveFile, QFileInfo(path).absolutePath());
    return path;
}

QString PickFolder(QWidget* owner, const QString& title, const QString& newFolderText, const QString& fieldPath)
{
    QFileDialog dialog(owner);
    Prepare(dialog, PickerKind::Folder, title, fieldPath);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    FollowSelection(dialog);
    if (!newFolderText.isEmpty()) {
        auto* button = new QPushButton(newFolderText, &dialog);
        button->setObjectName(QStringLiteral("newFolderButton"));
        // Not an auto-default button, so Enter in the name box still confirms the dialog instead
        // of making a folder.
        button->setAutoDefault(false);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(button, grid->rowCount(), 0, 1, 1, Qt::AlignLeft);
        QObject::connect(&dialog, &QFileDialog::directoryEntered, button,
                         [button](const QString& dir) { button->setEnabled(QFileInfo(dir).isDir()); });
        // Capturing the dialog by reference holds because the dialog lives on this stack frame
        // until exec returns, and the connection ends with it.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, newFolderText] {
            const QString made = MakeNewFolder(dialog.directory().absolutePath(), newFolderText);
            if (made.isEmpty())
                return;
            // Selecting it through the dialog keeps the view's selection in
            // step, so that earlier new folders do not stay selected too.
            dialog.selectFile(made);
            if (QLineEdit* box = FileNameBox(dialog))
                box->setText(made);
        });
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString path = WithoutTrailingSlash(FirstSelected(dialog));
    if (!QFileInfo(path).isDir())
        return QString();
    // Remembers the chosen folder's parent, so the next picker opens where this folder can be
    // picked again.
    Remember(PickerKind::Folder, QFileInfo(path).absolutePath());
    return path;
}

QString PickFileOrFolder(QWidget* owner)
{
    FileOrFolderDialog dialog(owner);
    // No title and no field path, so this picker starts in its remembered folder or in the home
    // folder.
    Prepare(dialog, PickerKind::FileOrFolder, QString());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    FollowSelection(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    QString path = dialog.chosenPath();
    if (path.isEmpty())
        path = WithoutTrailingSlash(FirstSelected(dialog));
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // Shortened here because chosenPath bypasses FirstSelected, which does this for the other
    // route.
    path = CutToUnits(path, kPathUnits);
    // A folder result is remembered itself; for a file, the folder that holds it is remembered.
    Remember(PickerKind::FileOrFolder, info.isDir() ? path : info.absolutePath());
    return path;
}
