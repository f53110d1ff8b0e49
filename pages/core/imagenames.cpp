// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/core/imagenames.h"

#include "common/language.h"
#include "metadata/imagefileinfo.h"

#include <QStringList>

namespace {

// Text numbers for GetLanguageString; each text takes the image name as its first argument and an
// image number, or a list of them, as its second.
enum : int {
    kTextNameTaken = 580,
    kTextNameAmbiguous = 581,
    kTextExportNameTaken = 582,
};

// Joins the numbers with a comma and a space, so {2, 5} gives "2, 5" and an empty vector gives an
// empty string.
QString numberList(const std::vector<uint32_t>& numbers)
{
    QStringList list;
    for (const uint32_t n : numbers)
        list << QString::number(n);
    return list.join(QStringLiteral(", "));
}

} // namespace

std::optional<std::vector<QString>> ReadImageNames(const QString& path)
{
    WIMFILEINFO info;
    // A count of 0 gives an empty list rather than nothing, so every name counts as free.
    const uint32_t count = GetImageFileInfo(path, info);
    if (count == 0)
        return std::vector<QString>{};
    std::vector<WIMIMAGEINFO> images(count);
    if (!ReadImageInfo(path, info, images))
        return std::nullopt;
    std::vector<QString> names;
    names.reserve(count);
    for (const WIMIMAGEINFO& image : images)
        names.push_back(image.Name);
    return names;
}

std::vector<uint32_t> ImagesNamed(const std::vector<QString>& names, const QString& name)
{
    std::vector<uint32_t> numbers;
    if (name.isEmpty())
        return numbers;
    for (size_t i = 0; i < names.size(); ++i) {
        // Exact QString comparison, so "Win" and "win" are different names; numbers count from 1.
        if (names[i] == name)
            numbers.push_back(uint32_t(i + 1));
    }
    return numbers;
}

QString NameTakenText(const QString& name, uint32_t holder)
{
    return GetLanguageString(kTextNameTaken).arg(name, QString::number(holder));
}

QString NameAmbiguousText(const QString& name, const std::vector<uint32_t>& numbers)
{
    return GetLanguageString(kTextNameAmbiguous).arg(name, numberList(numbers));
}

QString ExportNameClash(const std::vector<QString>& sourceNames, const std::vector<QString>& targetNames,
                        bool* inTarget)
{
    // The target's names, followed by each source name already checked. With target {"A"} and
    // source {"B", "B"}, the first "B" is free and becomes image 2, and the second finds holder 2.
    // That is past the target's 1 name, so inTarget is false.
    std::vector<QString> names = targetNames;
    for (const QString& name : sourceNames) {
        const std::vector<uint32_t> holders = ImagesNamed(names, name);
        if (!holders.empty()) {
            // Written only on a clash; left untouched when the result is empty.
            if (inTarget)
                *inTarget = holders.front() <= targetNames.size();
            // A clash among the source's own images shows as a clash with the
            // image the export would have added before it.
            return GetLanguageString(kTextExportNameTaken).arg(name, QString::number(holders.front()));
        }
        names.push_back(name);
    }
    return {};
}
