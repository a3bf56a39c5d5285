/*
 * Formats sorvane-cli's messages and exit codes, and escapes control characters in values before
 * they reach the terminal.
 */
#include "cli/CliText.h"

#include <QTextStream>
#include <algorithm>

namespace sorv {

namespace {

// Upper-case hex, zero-padded to `digits`: ESC (0x1B) with 2 gives "1B", and U+0085 with 4 gives
// "0085".
QString Hex(char16_t c, int digits) {
    return QString::number(c, 16).toUpper().rightJustified(digits, u'0');
}

}  // namespace

QString EscapeControls(const QString& text) {
    // Most values hold nothing to escape: they go out as they are, without a copy.
    const auto plain = [](QChar ch) {
        const char16_t c = ch.unicode();
        return c >= 0x20 && c != u'\\' && c != 0x7F && (c < 0x80 || c > 0x9F);
    };
    // `plain` accepts exactly the characters that the switch below copies unchanged, so returning
    // the text as it is gives the same result as the loop.
    if (std::all_of(text.begin(), text.end(), plain)) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
            // The backslash is doubled so that an escape written here can never be confused with a
            // backslash that was in the value.
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += QStringLiteral("\\x") + Hex(c, 2);
                else if (c >= 0x80 && c <= 0x9F)
                    out += QStringLiteral("\\u") + Hex(c, 4);
                else
                    out += ch;
        }
    }
    return out;
}

int UsageError(QTextStream& err, const QString& why, const char* usage) {
    // With an empty reason, only the usage text is printed.
    if (!why.isEmpty()) err << "sorvane-cli: " << why << "\n";
    err << usage;
    return CliUsage;
}

int Failure(QTextStream& err, const QString& message) {
    err << "sorvane-cli: " << message << "\n";
    return CliFailed;
}

}  // namespace sorv
