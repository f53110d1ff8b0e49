// SPDX-License-Identifier: GPL-3.0-or-later
#include "metadata/splitparts.h"

#include "common/textutil.h"

#include "imaging/wimhandle.h"
#include "metadata/imagefileinfo.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Position of the extension's "." in the file name part of path, -1 if none.
qsizetype extensionDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // Comparing with the last '/' ignores a '.' in a folder name: "/d.v2/set" gives -1, while a
    // path without '/' accepts any '.'.
    return dot > path.lastIndexOf(u'/') ? dot : -1;
}

// The attributes of the file at path, nothing when it is no image file.
std::optional<WIM_INFO> partAttributes(const QString& path)
{
    WimHandle wim(OpenImageFileRead(path));
    // The handle is closed when `wim` leaves scope, so only the attributes outlive the call; a
    // file the layer cannot open gives nullopt.
    return wim ? GetImageFileAttributes(wim.get()) : std::nullopt;
}

// Parts of one set share the GUID and the part count; each knows its number.
bool sameSet(const WIM_INFO& first, const WIM_INFO& part)
{
    // Part numbers are not compared here, since they differ between parts of one set; callers
    // check them separately.
    return std::memcmp(&first.Guid, &part.Guid, sizeof first.Guid) == 0 && first.TotalParts == part.TotalParts;
}

} // namespace

// Parts are named as wimlib names them: the part number goes before the
// extension's dot, or at the end of a name without one.
QString SplitPartName(const QString& firstPath, uint32_t part)
{
    // "/x/set.wim" with part 3 gives "/x/set3.wim", and "/x/set" with part 3 gives "/x/set3".
    const qsizetype dot = extensionDot(firstPath);
    if (dot < 0)
        return firstPath + QString::number(part);
    return firstPath.left(dot) + QString::number(part) + firstPath.mid(dot);
}

bool FirstSplitPartName(QString& path, uint32_t partNumber, QString* expected, bool* otherSet)
{
    if (otherSet)
        *otherSet = false;
    // Part 0 or 1: there is nothing to rewrite.
    if (partNumber <= 1)
        return true;
    // Without an extension the whole name is the base, so "set3" for part 3 leads to "set".
    const qsizetype dot = extensionDot(path) < 0 ? path.size() : extensionDot(path);
    const QString base = path.left(dot);
    const QString digits = QString::number(partNumber);
    // The name must end in the digits and leave something before them that is not a '/':
    // "/x/set12.wim" for part 12 gives "/x/set.wim", but "/x/12.wim" fails.
    if (!base.endsWith(digits) || base.size() == digits.size() || base.at(base.size() - digits.size() - 1) == u'/')
        return false;
    const QString first = base.left(base.size() - digits.size()) + path.mid(dot);
    // `expected` is filled before the existence check, so a caller can name a missing first part.
    if (expected)
        *expected = first;
    if (!QFileInfo(first).isFile())
        return false;
    const std::optional<WIM_INFO> firstInfo = partAttributes(first);
    // A first file that cannot be read or is not part 1 fails without marking otherSet.
    if (!firstInfo || firstInfo->PartNumber != 1)
        return false;
    const std::optional<WIM_INFO> chosen = partAttributes(path);
    // The chosen file must belong to that first part's set and carry the number its name gave;
    // otherwise the first part found is counted as another set's.
    if (!chosen || !sameSet(*firstInfo, *chosen) || chosen->PartNumber != partNumber) {
        if (otherSet)
            *otherSet = true;
        return false;
    }
    path = first;
    return true;
}

QString MissingSplitPartName(const QString& firstPath, uint32_t totalParts)
{
    // Parts are tried in order, so the lowest missing number is named.
    for (uint32_t part = 2; part <= totalParts; ++part) {
        const QString name = SplitPartName(firstPath, part);
        if (!QFileInfo(name).isFile())
            return name;
    }
    return QString();
}

QString ForeignSplitPartName(const QString& firstPath, uint32_t totalParts)
{
    // Part 1 is read once; when it cannot be read, every later part that is present counts as
    // foreign.
    const std::optional<WIM_INFO> first = partAttributes(firstPath);
    for (uint32_t part = 2; part <= totalParts; ++part) {
        const QString name = SplitPartName(firstPath, part);
        if (!QFileInfo(name).isFile())
            continue;
        const std::optional<WIM_INFO> info = partAttributes(name);
        if (!first || !info || !sameSet(*first, *info) || info->PartNumber != part)
            return name;
    }
    return QString();
}

QString ForeignPartOfChosenSet(const QString& chosenPath)
{
    const std::optional<WIM_INFO> chosen = partAttributes(chosenPath);
    // A file that cannot be opened, or that is not split, reports nothing.
    if (!chosen || chosen->TotalParts < 2)
        return QString();
    QString first = chosenPath;
    QString expected;
    bool otherSet = false;
    // A failure without otherSet (a name that leads nowhere, or a missing first part) reports
    // nothing here; only a first part of another set is named, through `expected`.
    if (!FirstSplitPartName(first, chosen->PartNumber, &expected, &otherSet))
        return otherSet ? expected : QString();
    return ForeignSplitPartName(first, chosen->TotalParts);
}

BOOL ReferenceSplitParts(HANDLE wim, const QString& firstPath, uint32_t totalParts, QString* badPart,
                         bool* otherSet)
{
    if (otherSet)
        *otherSet = false;
    // Without the layer's function the call fails and errno is left as it was.
    if (!ImagingApi.WIMSetReferenceFile)
        return FALSE;
    // Missing parts are checked before foreign ones, so when both occur the missing part is named.
    if (const QString missing = MissingSplitPartName(firstPath, totalParts); !missing.isEmpty()) {
        if (badPart)
            *badPart = missing;
        errno = ENOENT;
        return FALSE;
    }
    if (const QString foreign = ForeignSplitPartName(firstPath, totalParts); !foreign.isEmpty()) {
        if (badPart)
            *badPart = foreign;
        if (otherSet)
            *otherSet = true;
        errno = EINVAL;
        return FALSE;
    }
    // Every part has been checked before the first is attached, so a bad set attaches nothing; a
    // failed attach stops with the earlier parts already attached.
    for (uint32_t part = 2; part <= totalParts; ++part) {
        if (!ImagingApi.WIMSetReferenceFile(wim, Utf16(SplitPartName(firstPath, part)), WIM_REFERENCE_APPEND))
            return FALSE;
    }
    // With fewer than two parts the loop does not run and the result is FALSE.
    return totalParts >= 2;
}
