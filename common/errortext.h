// SPDX-License-Identifier: GPL-3.0-or-later
// The text of an errno value in the interface's language, for the step log
// and the command line's failure line alike.
#pragma once

#include <QByteArray>
#include <QString>

// Empty for 0. ENOEXEC (what the imaging layer reports for a file that is
// no image file, or a damaged one) gets the language file's own text. Any
// other value gets the C library's message in the language the language
// file names as its locale (language string 371, "zh_CN" for the built-in
// one), read from the system's translation of the C library; where the
// system has none, the message's own English words.
//
// When the imaging layer's last failure on this thread came from wimlib and
// was reported as `error`, the text also names wimlib's cause (a checksum
// that does not match, a part of another set), from the language file for
// the causes users meet and in wimlib's own words for the rest. ENOTCONN,
// which only a mount service that went away reports here, gets its own text.
QString ErrnoText(int error);

// The text of a wimlib error code in the interface's language; `english` is
// wimlib's own message, used for a code the language file has no text for
// (empty when there is neither).
QString WimlibCauseText(int wimlibError, const char* english);

// Where ErrnoText learns the wimlib cause: `last` returns the code of the
// thread's last imaging failure (0: none) and the errno it became, `message`
// wimlib's text of a code. Set by the imaging binding; either may be null.
using WimlibCauseSource = int (*)(int* errnoValue);
using WimlibMessageSource = const char* (*)(int wimlibError);
void SetWimlibErrorSources(WimlibCauseSource last, WimlibMessageSource message);

// The C library's own message for `error`, whatever the process locale.
QByteArray ErrnoMessageC(int error);

// The translation of `message` in a gettext catalogue (a .mo file's bytes);
// empty when the catalogue lacks it or is malformed.
QString LookUpCatalogue(const QByteArray& catalogue, const QByteArray& message);
