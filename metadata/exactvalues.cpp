/*
 * Carries tag values through exiftool's verbose output without loss: Perl that exiftool runs
 * escapes each value, and the C++ here decodes it. The option functions hand exiftool that Perl
 * and the path of a log, while the header functions write and read the snapshot path on a log's
 * first line. The \x01 mark, the \xHH escapes and the lentaraverbose name are each spelled in both
 * the Perl and the C++, so a change to one must be made to the other.
 */
#include "metadata/exactvalues.h"

#include <QStringDecoder>
#include <QUrl>

namespace {

constexpr QChar kExactMark = QChar(0x01);

int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

}  // namespace

QByteArray exactValuesConfigText() {
    return QByteArrayLiteral(R"perl(# Lentara: the values of a verbose writing run printed whole (see exactvalues.h).
package Image::ExifTool;
# Writer.pl is otherwise loaded at the first write, and would put its own routines back.
BEGIN { require 'Image/ExifTool/Writer.pl' }
no warnings qw(redefine prototype);
# Standard output goes out line by line, as exiftool has it without "-v": the progress lines come
# photo by photo.
{ my $previous = select(STDOUT); $| = 1; select($previous); }
# What exiftool says of each photo goes to the run's own file when it names one
# ("-userParam lentaraverbose=<file>"), flushed once the new photo is written, before it replaces
# the old one: not lost when exiftool is killed, and the program is not woken for every photo.
{
    my $writeInfo = \&WriteInfo;
    my $log;
    *WriteInfo = sub ($$;$$) {
        my ($self, $file) = @_;
        my $path = $$self{OPTIONS}{UserParam}{lentaraverbose};
        if (not $log and defined $path) {
            open($log, '>>', $path) or undef $log;
        }
        return $writeInfo->(@_) unless $log;
        my $out = $$self{OPTIONS}{TextOut};
        $$self{OPTIONS}{TextOut} = $log;
        print $log "======== $file\n" unless ref $file;
        my $result = $writeInfo->(@_);
        $$self{OPTIONS}{TextOut} = $out;
        my $previous = select($log);
        $| = 1;
        $| = 0;
        select($previous);
        return $result;
    };
}
sub VerboseValue($$$;$)
{
    return unless $_[0]{OPTIONS}{Verbose} > 1;
    my ($self, $str, $val, $xtra) = @_;
    my $out = $$self{OPTIONS}{TextOut};
    $xtra or $xtra = '';
    if (defined $val and not ref $val) {
        utf8::encode($val) if utf8::is_utf8($val);
        $val =~ s/\x00//g;
        $val =~ s/([\x01-\x1f\x7f-\xff\\])/sprintf('\\x%02x', ord $1)/ge;
        $val = "\x01$val";
    } else {
        $val = $self->Printable($val, 81 - length($str) - length($xtra));
    }
    print $out "    $str = '${val}'$xtra\n";
}
# The user's own configuration, which "-config" sets aside.
{
    my $own = ($ENV{EXIFTOOL_HOME} || $ENV{HOME} || '.') . '/.ExifTool_config';
    if (-r $own) {
        eval { require $own };
        warn $@ if $@;
    }
}
1;
)perl");
}

namespace {
const QByteArray kLogHeader = "#lentara-undo ";
}  // namespace

QByteArray verboseLogHeader(const QString& snapshotFile) {
    // Percent-encoding turns a line break inside the path into %0A, so the header stays a single
    // line; slashes are left readable.
    return kLogHeader + QUrl::toPercentEncoding(snapshotFile, "/") + '\n';
}

std::optional<QString> snapshotFileOfLog(const QByteArray& log) {
    const qsizetype end = log.indexOf('\n');
    // A header without its line end may have been cut short, so it names no file rather than a
    // truncated path.
    if (!log.startsWith(kLogHeader) || end < 0) return std::nullopt;
    const QString file = QUrl::fromPercentEncoding(log.mid(kLogHeader.size(), end - kLogHeader.size()));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

QStringList verboseLogOptions(const QString& logFile) {
    return {QStringLiteral("-userParam"), QStringLiteral("lentaraverbose=") + logFile};
}

QStringList VerboseLog::options() const {
    return made() ? verboseLogOptions(fileName()) : QStringList();
}

QStringList ExactValuesConfig::options() const {
    return made() ? QStringList{QStringLiteral("-config"), fileName()} : QStringList();
}

PrintedValue readPrintedValue(const QString& printed) {
    if (!printed.startsWith(kExactMark)) return {PrintedValue::Form::Printable, printed};
    QByteArray bytes;
    bytes.reserve(printed.size());
    for (qsizetype i = 1; i < printed.size(); ++i) {
        const QChar c = printed[i];
        // The Perl side escapes or drops every byte outside 0x20 to 0x7e, so such a character
        // after the mark means the value did not arrive as printed.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return {PrintedValue::Form::Unreadable, {}};
        if (c != QLatin1Char('\\')) {
            bytes += char(c.unicode());
            continue;
        }
        // "\xHH"
        if (i + 3 >= printed.size())
            return {PrintedValue::Form::Unreadable, {}};
        const int high = hexDigit(printed[i + 2]), low = hexDigit(printed[i + 3]);
        if (printed[i + 1] != QLatin1Char('x') || high < 0 || low < 0)
            return {PrintedValue::Form::Unreadable, {}};
        // "\xc3" gives 12 * 16 + 3 = 195, the first of the two UTF-8 bytes of "ü". The index moves
        // 3 here and 1 in the loop, past all four characters.
        bytes += char(high * 16 + low);
        i += 3;
    }
    // Decoding waits until all the bytes are gathered, because one character may span several
    // escapes. Stateless makes a sequence cut off at the end an error instead of holding it for a
    // later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return {PrintedValue::Form::NotUtf8, {}};
    return {PrintedValue::Form::Exact, text};
}
