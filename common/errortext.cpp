// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/errortext.h"

#include "common/language.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <wimlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <locale.h>

namespace {

constexpr int kNotAnImageText = 372;
constexpr int kMountServiceGone = 592;
constexpr int kNoSpaceText = 595;
constexpr int kWithCause = 596; // "%1（%2）": the errno text and wimlib's cause

std::atomic<WimlibCauseSource> g_lastCause{nullptr};
std::atomic<WimlibMessageSource> g_causeMessage{nullptr};

// The wimlib failures users meet, in the language file; any other code is
// given in wimlib's own words.
int causeString(int code)
{
    switch (code) {
    case WIMLIB_ERR_INVALID_RESOURCE_HASH:
    case WIMLIB_ERR_INTEGRITY:
    case WIMLIB_ERR_INVALID_INTEGRITY_TABLE:
        return 583;
    case WIMLIB_ERR_DECOMPRESSION:
        return 584;
    case WIMLIB_ERR_INVALID_METADATA_RESOURCE:
    case WIMLIB_ERR_INVALID_LOOKUP_TABLE_ENTRY:
    case WIMLIB_ERR_INVALID_REPARSE_DATA:
    case WIMLIB_ERR_RESOURCE_ORDER:
    case WIMLIB_ERR_XML:
        return 585;
    case WIMLIB_ERR_UNEXPECTED_END_OF_FILE:
    case WIMLIB_ERR_WIM_IS_INCOMPLETE:
        return 586;
    case WIMLIB_ERR_NOT_A_WIM_FILE:
    case WIMLIB_ERR_INVALID_HEADER:
        return 587;
    case WIMLIB_ERR_SPLIT_INVALID:
    case WIMLIB_ERR_INVALID_PART_NUMBER:
        return 588;
    case WIMLIB_ERR_INVALID_IMAGE:
        return 589;
    case WIMLIB_ERR_WIM_IS_READONLY:
    case WIMLIB_ERR_INSUFFICIENT_PRIVILEGES:
        return 590;
    case WIMLIB_ERR_ALREADY_LOCKED:
    case WIMLIB_ERR_MOUNTED_IMAGE_IS_BUSY:
        return 591;
    case WIMLIB_ERR_FUSE:
    case WIMLIB_ERR_MQUEUE:
        return kMountServiceGone;
    case WIMLIB_ERR_INVALID_UTF8_STRING:
    case WIMLIB_ERR_INVALID_UTF16_STRING:
        return 593;
    case WIMLIB_ERR_UNKNOWN_VERSION:
        return 594;
    default:
        return 0;
    }
}

// Codes whose errno is the system's own reason (a full disk, a missing
// folder): wimlib's words ("Failed to write data to the file") add nothing.
bool systemSaysIt(int code)
{
    return code == WIMLIB_ERR_WRITE || code == WIMLIB_ERR_READ || code == WIMLIB_ERR_OPEN
        || code == WIMLIB_ERR_OPENDIR || code == WIMLIB_ERR_NOMEM || code == WIMLIB_ERR_ABORTED_BY_PROGRESS
        || code == WIMLIB_ERR_MKDIR || code == WIMLIB_ERR_STAT;
}
// libc's catalogue is about 200 KB; anything far larger is not one.
constexpr qint64 kCatalogueLimit = 16 * 1024 * 1024;

uint32_t readWord(const QByteArray& bytes, qint64 at, bool swapped, bool* ok)
{
    if (at < 0 || at + 4 > bytes.size()) {
        *ok = false;
        return 0;
    }
    uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return swapped ? __builtin_bswap32(v) : v;
}

// The message catalogue of the C library for one locale ("zh_CN", then
// "zh"), read once.
QByteArray libcCatalogue(const QString& locale)
{
    static QMutex lock;
    static QHash<QString, QByteArray> cache;
    const QMutexLocker locker(&lock);
    const auto found = cache.constFind(locale);
    if (found != cache.constEnd())
        return *found;
    QByteArray bytes;
    QStringList names{locale};
    const qsizetype underscore = locale.indexOf(u'_');
    if (underscore > 0)
        names << locale.left(underscore);
    for (const QString& name : names) {
        QFile file(QStringLiteral("/usr/share/locale/%1/LC_MESSAGES/libc.mo").arg(name));
        if (file.size() > 0 && file.size() < kCatalogueLimit && file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            break;
        }
    }
    cache.insert(locale, bytes);
    return bytes;
}

} // namespace

QString LookUpCatalogue(const QByteArray& mo, const QByteArray& message)
{
    bool ok = true;
    const uint32_t magic = readWord(mo, 0, false, &ok);
    if (!ok || (magic != 0x950412deu && magic != 0xde120495u))
        return {};
    const bool swapped = magic == 0xde120495u;
    const uint32_t count = readWord(mo, 8, swapped, &ok);
    const uint32_t originals = readWord(mo, 12, swapped, &ok);
    const uint32_t translations = readWord(mo, 16, swapped, &ok);
    if (!ok)
        return {};
    for (uint32_t i = 0; i < count; ++i) {
        const qint64 entry = qint64(originals) + qint64(i) * 8;
        const uint32_t length = readWord(mo, entry, swapped, &ok);
        const uint32_t offset = readWord(mo, entry + 4, swapped, &ok);
        if (!ok || qint64(offset) + length > mo.size())
            return {};
        if (length != uint32_t(message.size()) || std::memcmp(mo.constData() + offset, message.constData(), length))
            continue;
        const qint64 t = qint64(translations) + qint64(i) * 8;
        const uint32_t tLength = readWord(mo, t, swapped, &ok);
        const uint32_t tOffset = readWord(mo, t + 4, swapped, &ok);
        if (!ok || qint64(tOffset) + tLength > mo.size())
            return {};
        return QString::fromUtf8(mo.constData() + tOffset, qsizetype(tLength));
    }
    return {};
}

QByteArray ErrnoMessageC(int error)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!c)
        return QByteArray(std::strerror(error));
    return QByteArray(strerror_l(error, c));
}

QString WimlibCauseText(int wimlibError, const char* english)
{
    if (wimlibError == 0)
        return {};
    if (const int n = causeString(wimlibError)) {
        const QString own = GetLanguageString(n);
        if (!own.isEmpty())
            return own;
    }
    return english ? QString::fromUtf8(english) : QString();
}

void SetWimlibErrorSources(WimlibCauseSource last, WimlibMessageSource message)
{
    g_lastCause.store(last);
    g_causeMessage.store(message);
}

namespace {

// The errno text; `foreign` is set when an interface in another language
// gets the C library's English words for want of the system's translation.
QString systemText(int error, bool* foreign)
{
    *foreign = false;
    if (error == ENOEXEC || error == ENOTCONN) {
        const QString own = GetLanguageString(error == ENOEXEC ? kNotAnImageText : kMountServiceGone);
        if (!own.isEmpty())
            return own;
    }
    const QByteArray message = ErrnoMessageC(error);
    const QString locale = InterfaceLocale();
    if (!locale.isEmpty() && !locale.startsWith(u"en") && !locale.contains(u'/') && !locale.contains(u'.')) {
        const QString translated = LookUpCatalogue(libcCatalogue(locale), message);
        if (!translated.isEmpty())
            return translated;
        // Without the system's translation the line would mix two languages.
        if (error == ENOSPC) {
            const QString own = GetLanguageString(kNoSpaceText);
            if (!own.isEmpty())
                return own;
        }
        *foreign = true;
    }
    return QString::fromLocal8Bit(message);
}

} // namespace

QString ErrnoText(int error)
{
    if (error == 0)
        return {};
    bool foreign = false;
    const QString text = systemText(error, &foreign);
    const WimlibCauseSource last = g_lastCause.load();
    int mapped = 0;
    const int code = last ? last(&mapped) : 0;
    if (code == 0 || mapped != error || systemSaysIt(code))
        return text;
    const bool ownCause = causeString(code) != 0 && !GetLanguageString(causeString(code)).isEmpty();
    // wimlib's own words are English: beside a translated text they would
    // mix two languages, so they are given only where the text is English.
    if (!ownCause && (foreign || !InterfaceLocale().startsWith(u"en")))
        return text;
    const WimlibMessageSource message = g_causeMessage.load();
    const QString cause = WimlibCauseText(code, message ? message(code) : nullptr);
    if (cause.isEmpty() || cause == text)
        return text;
    // "Not an image file" says less than the cause, and English words beside
    // a Chinese cause would mix two languages.
    if (ownCause && (error == ENOEXEC || foreign))
        return cause;
    QString format = GetLanguageString(kWithCause);
    if (!format.contains(u"%1") || !format.contains(u"%2"))
        format = QStringLiteral("%1 (%2)");
    return format.arg(text, cause);
}
