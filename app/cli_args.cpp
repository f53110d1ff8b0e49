// SPDX-License-Identifier: GPL-3.0-or-later
// Argument conventions of the command line: options found anywhere but
// counted only from a minimum position, image references, compression.
#include "app/cli.h"

#include "common/settings.h"
#include "metadata/imagefileinfo.h"
#include "pages/core/imagenames.h"

#include <QFileInfo>

#include <array>

int FindArgument(const QStringList& args, const QString& text)
{
    // The loop starts at 1, so the program name never matches, and 0 can stand for "not found".
    // The first match wins.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

bool HasOption(const QStringList& args, const QString& option, int minimumPosition)
{
    // With the default minimum of 3, an option word at position 2, where a path stands, does not
    // count. A missing option gives 0, which is below any positive minimum.
    return FindArgument(args, option) >= minimumPosition;
}

bool SplitAtLastComma(QString& path, QString& selector)
{
    // The last comma is used, so the path may contain commas: "a,b.wim,2" leaves the path
    // "a,b.wim" and the selector "2".
    const qsizetype comma = path.lastIndexOf(u',');
    if (comma < 0)
        return false;
    selector = path.mid(comma + 1);
    path.truncate(comma);
    return true;
}

uint32_t ParseImageReference(QString& path)
{
    return ParseImageReference(path, nullptr);
}

uint32_t ParseImageReference(QString& path, QString* unknownName)
{
    return ParseImageReference(path, unknownName, nullptr);
}

uint32_t ParseImageReference(QString& path, QString* unknownName, QString* ambiguity)
{
    if (unknownName)
        unknownName->clear();
    if (ambiguity)
        ambiguity->clear();
    QString selector;
    if (!SplitAtLastComma(path, selector))
        return 0;
    bool ok = false;
    // The selector "0" parses as a number but is not used as one; it goes on to the name lookup.
    // Because ok is then true, "0" is never reported as an unknown name.
    const uint32_t number = selector.trimmed().toUInt(&ok, 10);
    if (ok && number != 0)
        return number;
    // A name is looked up only in a regular file: reading a pipe named like
    // an image file would wait for a writer.
    if (!QFileInfo(path).isFile()) {
        // An empty selector ("file.wim,") is not reported as unknown either. It just yields 0.
        if (!ok && !selector.isEmpty() && unknownName)
            *unknownName = selector;
        return 0;
    }
    // The duplicate check runs only for callers that pass `ambiguity`. The other overloads keep
    // FindImageByName's own choice.
    if (ambiguity && !selector.isEmpty()) {
        // Two images of one name (an older program or another tool made
        // them): taking the first would be a guess.
        const std::vector<uint32_t> numbers = ImagesNamed(ReadImageNames(path).value_or(std::vector<QString>{}),
                                                          selector);
        if (numbers.size() > 1) {
            *ambiguity = NameAmbiguousText(selector, numbers);
            return 0;
        }
    }
    // FindImageByName gives 0 when no image has that name. A non-numeric selector is then reported
    // through unknownName.
    const uint32_t named = FindImageByName(path, selector);
    if (named == 0 && !ok && !selector.isEmpty() && unknownName)
        *unknownName = selector;
    return named;
}

uint32_t GetCompressOption(const QStringList& args)
{
    static const std::array<QString, 4> names = {QStringLiteral("None"), QStringLiteral("Xpress"),
                                                  QStringLiteral("Lzx"), QStringLiteral("Lzms")};
    const int at = FindArgument(args, QStringLiteral("/Compress"));
    // "/Compress" at position 2 or earlier, or as the last argument with no value after it, falls
    // back to LZX (2).
    if (at < 3 || at + 1 >= args.size())
        return 2;
    // The array index is the compression number: "Lzms" gives 3, and "xpress" gives 1 because case
    // is ignored. An unknown word falls through to 2.
    for (uint32_t i = 0; i < names.size(); ++i) {
        if (args.at(at + 1).compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    }
    return 2;
}

bool UnixDataWanted(const QStringList& args)
{
    // When the setting is 0, UNIX data is never kept. "/NoUnixData" turns it off only at position
    // 3 or later.
    return AppSettings().unixData != 0 && !HasOption(args, QStringLiteral("/NoUnixData"));
}

bool IsOptionWord(const QString& text)
{
    // These are the only words that count as options where a path may stand. Letter case is
    // ignored, so "/boot" matches too.
    static const std::array<QString, 7> words = {QStringLiteral("/NotAcl"),     QStringLiteral("/Compress"),
                                                  QStringLiteral("/Config"),     QStringLiteral("/Boot"),
                                                  QStringLiteral("/Commit"),     QStringLiteral("/Update"),
                                                  QStringLiteral("/NoUnixData")};
    for (const QString& word : words) {
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
