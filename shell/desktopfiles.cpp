// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktopfiles.h"

#include <pugixml.hpp>

#include <sstream>
#include <utility>
#include <vector>

namespace {

// A path for a command line: in double quotes, with the characters that are
// special inside them escaped.
QString quoted(const QString& path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'"' + escaped + u'"';
}

// A path as one word of a desktop entry's Exec line: quoted only when it
// holds a character the desktop entry specification reserves, since
// xdg-open's generic opener takes the line's first word, quotes and all, as
// the program to run.
QString execWord(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (const QChar c : path) {
        if (reserved.contains(c))
            return quoted(path);
    }
    return path.isEmpty() ? quoted(path) : path;
}

// In a desktop entry's value, a backslash is itself escaped once more.
QString entryValue(const QString& execLine)
{
    QString out = execLine;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// A shell word in single quotes.
QString shellWord(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return u'\'' + out + u'\'';
}

QString singleLine(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out;
}

} // namespace

// The templates of shell/data, carried in the library.
extern const char kTemplate_thumbnailer[];
extern const char kTemplate_servicemenu[];
extern const char kTemplate_nemo[];
extern const char kTemplate_thunar[];
extern const char kTemplate_mime[];

namespace {

// A template with its placeholders filled: the host as it stands on an Exec
// line, the host's bare path, and the menu entry's name.
// In an XML template the values are escaped as XML text.
QByteArray filled(const char* text, const QString& host, const QString& name, bool xml = false)
{
    const auto value = [xml](const QString& v) { return xml ? v.toHtmlEscaped() : v; };
    QString out = QString::fromUtf8(text);
    out.replace(QLatin1String("@KESTREL_SHELL_HOST_PATH@"), value(singleLine(host)));
    out.replace(QLatin1String("@KESTREL_SHELL_HOST@"), value(xml ? quoted(host) : entryValue(execWord(host))));
    out.replace(QLatin1String("@KESTREL_MENU_NAME@"), value(singleLine(name)));
    return out.toUtf8();
}

} // namespace

QByteArray MimePackageText()
{
    return QByteArray(kTemplate_mime);
}

QByteArray ThumbnailerText(const QString& host)
{
    return filled(kTemplate_thumbnailer, host, QString());
}

QByteArray DolphinServiceMenuText(const QString& host, const QString& name)
{
    return filled(kTemplate_servicemenu, host, name);
}

QByteArray NemoActionText(const QString& host, const QString& name)
{
    return filled(kTemplate_nemo, host, name);
}

QByteArray NautilusScriptText(const QString& host)
{
    // Nautilus passes the selected paths as arguments; the menu is for one.
    return QStringLiteral("#!/bin/sh\n"
                          "[ $# -eq 1 ] || exit 0\n"
                          "exec %1 --menu \"$1\"\n")
        .arg(shellWord(host))
        .toUtf8();
}

namespace {

bool isOurs(const pugi::xml_node& action)
{
    const std::string id = action.child("unique-id").text().as_string();
    return id.rfind(kThunarIdPrefix, 0) == 0;
}

// The file Kestrel writes when the user has none: the comment tells it from
// one that Thunar or the user wrote (Thunar drops comments when it saves).
constexpr char kThunarSkeletonHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<!-- Written by Kestrel for its menu actions. -->\n"
                                       "<actions>\n";
constexpr char kThunarSkeletonTail[] = "</actions>\n";

// The user's file is changed only where Kestrel's actions stand: they are
// found by parsing, then cut out of (or put into) the bytes as they are, so
// that every other byte stays as the user or Thunar wrote it.
struct ActionsText {
    QByteArray bytes;
    pugi::xml_document doc;
    pugi::xml_node actions;
    std::vector<std::pair<qsizetype, qsizetype>> ours; // [from, to) of each of Kestrel's actions

    bool parse(const QByteArray& current)
    {
        bytes = current;
        if (!doc.load_buffer(current.constData(), size_t(current.size()), pugi::parse_default | pugi::parse_declaration,
                             pugi::encoding_utf8))
            return false;
        actions = doc.child("actions");
        if (!actions)
            return false;
        for (pugi::xml_node a : actions.children("action")) {
            if (!isOurs(a))
                continue;
            qsizetype from = qsizetype(a.offset_debug()) - 1;
            if (from < 0 || from >= bytes.size() || bytes.at(from) != '<')
                return false;
            const qsizetype close = bytes.indexOf("</action>", from);
            if (close < 0)
                return false;
            const qsizetype to = close + qsizetype(sizeof "</action>" - 1);
            // The action's own line goes with it: its indent and the line
            // end before it.
            while (from > 0 && (bytes.at(from - 1) == ' ' || bytes.at(from - 1) == '\t'))
                --from;
            if (from > 0 && bytes.at(from - 1) == '\n')
                --from;
            ours.emplace_back(from, to);
        }
        return true;
    }

    QByteArray withoutOurs() const
    {
        QByteArray out = bytes;
        for (auto it = ours.rbegin(); it != ours.rend(); ++it)
            out.remove(it->first, it->second - it->first);
        return out;
    }
};

// Kestrel's actions from the template, texts filled in, one indent deep.
std::optional<QByteArray> actionsText(const QString& host, const QString& name)
{
    const QByteArray text = filled(kTemplate_thunar, host, name, true);
    pugi::xml_document fragment;
    if (!fragment.load_buffer(text.constData(), size_t(text.size())))
        return std::nullopt;
    std::ostringstream out;
    for (pugi::xml_node a : fragment.children("action"))
        a.print(out, "\t", pugi::format_default, pugi::encoding_utf8, 1);
    return QByteArray::fromStdString(out.str());
}

} // namespace

QByteArray ThunarActionsMadeByKestrel()
{
    return QByteArray(kThunarSkeletonHead) + kThunarSkeletonTail;
}

std::optional<QByteArray> ThunarActionsWith(const QByteArray& current, const QString& host, const QString& name)
{
    const std::optional<QByteArray> added = actionsText(host, name);
    if (!added)
        return std::nullopt;
    if (current.trimmed().isEmpty())
        return QByteArray(kThunarSkeletonHead) + *added + kThunarSkeletonTail;
    ActionsText text;
    if (!text.parse(current))
        return std::nullopt;
    QByteArray out = text.withoutOurs();
    const qsizetype close = out.lastIndexOf("</actions>");
    if (close >= 0) {
        // On the line of the closing tag, before it, when that line holds
        // nothing else.
        qsizetype at = close;
        while (at > 0 && (out.at(at - 1) == ' ' || out.at(at - 1) == '\t'))
            --at;
        if (at > 0 && out.at(at - 1) == '\n')
            out.insert(at, *added);
        else
            out.insert(close, '\n' + *added);
        return out;
    }
    // <actions/>: opened and closed around Kestrel's actions.
    const qsizetype open = out.indexOf("<actions");
    const qsizetype end = open < 0 ? -1 : out.indexOf("/>", open);
    if (end < 0)
        return std::nullopt;
    out.replace(end, 2, ">\n" + *added + "</actions>");
    return out;
}

std::optional<QByteArray> ThunarActionsWithout(const QByteArray& current, bool* hadOurs)
{
    *hadOurs = false;
    if (current.trimmed().isEmpty())
        return current;
    ActionsText text;
    if (!text.parse(current))
        return std::nullopt;
    *hadOurs = !text.ours.empty();
    return text.withoutOurs();
}

bool ThunarActionsHaveOurs(const QByteArray& current)
{
    ActionsText text;
    return !current.trimmed().isEmpty() && text.parse(current) && !text.ours.empty();
}

QByteArray OpenDesktopEntryText(const QString& program, const QString& name, const QString& comment)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=%2\n"
                          "Exec=%3 %f /OpenFile\n"
                          "Icon=application-x-ms-wim\n"
                          "MimeType=application/x-ms-wim;\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n")
        .arg(singleLine(name), singleLine(comment), entryValue(execWord(program)))
        .toUtf8();
}
