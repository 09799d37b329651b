/*
 * Makes exiftool account for the values it replaces, and turns the printed values back into text.
 * The Perl config writes the account to the log that the command's options name, and the header
 * functions write and read the line that ties a log to its snapshot file. That header has to be in
 * the log before exiftool opens it, because the Perl appends and the reader looks at the start.
 * LentaraPrint in the Perl and readPrintedValue here are two halves of one encoding, so a change
 * to the marks or escapes of one needs the same change in the other.
 */
#include "snapshot/exactvalues.h"

#include <QStringDecoder>
#include <QUrl>

#include "tools/exiftoolconfig.h"

namespace {

// Must stay equal to the marks LentaraPrint puts before a value. Control bytes inside a value are
// escaped there, so an unescaped 0x01 or 0x02 can only be the mark.
constexpr QChar kExactMark = QChar(0x01);
constexpr QChar kRawMark = QChar(0x02);

// Takes both cases, though the Perl prints lower case: 'c' gives 12. The -1 for any other
// character lets the caller reject a damaged escape.
int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

}  // namespace

// The Perl keeps a reference to an exiftool routine, such as WriteInfo, puts its own in its place
// and calls the kept one from there. During a photo's write TextOut points at the log, so the
// verbose lines land in it. IsOverwriting notes the tag in LentaraTag, and VerboseValue, which is
// replaced outright, uses the note to find the group and the reader's conversions; when the names
// do not match, an ordinary old value goes out raw. VerboseValue prints nothing unless the verbose
// level is above 1, which the options built below do not set.
QByteArray exactValuesConfigText() {
    // The delimiter "perl" is needed because the text itself holds a parenthesis followed by a
    // quote, as after ($!), where a plain raw string would end. Backslashes reach Perl untouched,
    // so Perl, not C++, resolves \x01. As an example, a new IFD0 Artist "Zoë" has the bytes 5a 6f
    // c3 ab and is logged as + IFD0:Artist = with the exact mark and Zo\xc3\xab between single
    // quotes; in the embedded JPEG the place would begin with Doc1:.
    return exiftoolConfigText(QByteArrayLiteral(
        R"perl(# The old values of a writing run as exiftool reads them (see exactvalues.h).
package Image::ExifTool;
# Loaded now: loaded at the first write instead, they would put their own routines back.
BEGIN {
    require 'Image/ExifTool/Writer.pl';
    require Image::ExifTool::XMP;
    require 'Image/ExifTool/WriteXMP.pl';
    require Image::ExifTool::PanasonicRaw;
}
use Fcntl qw(:flock);
no warnings qw(redefine prototype);
# Standard output goes out line by line, as exiftool has it without "-v": the progress lines come
# photo by photo.
{ my $previous = select(STDOUT); $| = 1; select($previous); }
# A value printed whole: \x01 (or \x02 for a raw value that could not be read as exiftool reads
# it), then its bytes with NUL dropped and control bytes, bytes from 0x7f and "\" as "\xHH".
sub LentaraPrint($$)
{
    my ($mark, $val) = @_;
    utf8::encode($val) if utf8::is_utf8($val);
    $val =~ s/\x00//g;
    $val =~ s/([\x01-\x1f\x7f-\xff\\])/sprintf('\\x%02x', ord $1)/ge;
    return "$mark$val";
}
# What exiftool says of each photo goes to the run's own file ("-userParam lentaraverbose=<file>"):
# "======== " and the photo's name printed whole, the account, then "#lentara-end", flushed once
# the new photo is written and before it replaces the old one, so an exiftool killed mid-run has
# told of every photo it wrote. The file stays locked while exiftool runs, or, kept running
# between runs, until a command names another: its account is not complete before.
{
    my $writeInfo = \&WriteInfo;
    my ($log, $logPath);
    *WriteInfo = sub ($$;$$) {
        my ($self, $file) = @_;
        LentaraWriteOneDocument() if defined $$self{OPTIONS}{UserParam}{lentaradoc};
        my $path = $$self{OPTIONS}{UserParam}{lentaraverbose};
        if ($log and (not defined $path or $path ne $logPath)) {
            close($log);
            undef $log;
        }
        if (not $log and defined $path) {
            open($log, '>>', $path) or undef $log;
            flock($log, LOCK_EX) if $log;
            $logPath = $path;
        }
        return $writeInfo->(@_) if ref $file or not defined $path;
        # A photo whose account cannot even be begun (the run's folder full or gone) is not
        # written: its changes could never be undone.
        unless ($log and print($log '======== ', LentaraPrint("\x01", $file), "\n") and $log->flush) {
            $self->Error("Lentara: account of the changes cannot be kept ($!)");
            return 0;
        }
        my $out = $$self{OPTIONS}{TextOut};
        $$self{OPTIONS}{TextOut} = $log;
        my $result = $writeInfo->(@_);
        $$self{OPTIONS}{TextOut} = $out;
        print $log "#lentara-end\n";
        $log->flush or $self->Warn("Lentara: account of the changes not kept ($!)");
        return $result;
    };
}
# The tag whose old value the writer is about to print: every writer asks IsOverwriting() with
# the tag's new value before it replaces or adds the tag.
{
    my $isOverwriting = \&IsOverwriting;
    *IsOverwriting = sub ($$;$) {
        my ($self, $nvHash) = @_;
        $$self{LentaraTag} = $$nvHash{TagInfo} if $nvHash;
        return $isOverwriting->(@_);
    };
}
# The embedded JPEG of a Panasonic raw file is a document of its own, Doc1 when read.
{
    my $subdir = $Image::ExifTool::PanasonicRaw::Main{0x2e}{SubDirectory};
    my $write = $$subdir{WriteProc};
    $$subdir{WriteProc} = sub {
        local $_[0]{LentaraDoc} = 1;
        return &$write(@_);
    };
}
# "-userParam lentaradoc=N": the command writes in document N only (0: the file's own), so that
# a tag two documents held differently is put back in each. Asked for every tag of every
# directory, so put in place only for a run that names a document.
sub LentaraWriteOneDocument()
{
    return if $Image::ExifTool::lentaraOneDocument++;
    my $getNewValueHash = \&GetNewValueHash;
    *GetNewValueHash = sub ($$;$$$$) {
        my $self = $_[0];
        my $doc = $$self{OPTIONS}{UserParam}{lentaradoc};
        return undef if defined $doc and not defined $_[3] and ($$self{LentaraDoc} || 0) != $doc;
        return $getNewValueHash->(@_);
    };
}
# The XMP packet's old toolkit, which exiftool replaces by its own without a word.
{
    my $writeXMP = \&Image::ExifTool::XMP::WriteXMP;
    my $write = sub {
        my ($et, $dirInfo) = @_;
        delete $$et{LentaraToolkit};
        my $dataPt = $$dirInfo{DataPt};
        if ($dataPt and defined $$dataPt) {
            my $start = $$dirInfo{DirStart} || 0;
            my $len = defined $$dirInfo{DirLen} ? $$dirInfo{DirLen} : length($$dataPt) - $start;
            my $head = substr($$dataPt, $start, $len < 4096 ? $len : 4096);
            if ($head =~ /<x:xmpmeta\b[^>]*?\bx:xmpt?k=(['"])(.*?)\1/s) {
                $$et{LentaraToolkit} = Image::ExifTool::XMP::UnescapeXML($2);
            } elsif ($head =~ /<x:xmpmeta\b/) {
                $$et{LentaraToolkit} = undef;
            }
        }
        return &$writeXMP(@_);
    };
    *Image::ExifTool::XMP::WriteXMP = $write;
    foreach my $table (map { GetTagTable($_) } qw(Image::ExifTool::XMP::Main Image::ExifTool::XMP::XML)) {
        $$table{WRITE_PROC} = $write if ref $$table{WRITE_PROC} and $$table{WRITE_PROC} eq $writeXMP;
    }
    my $open = \&Image::ExifTool::XMP::XMPOpen;
    *Image::ExifTool::XMP::XMPOpen = sub ($) {
        my $et = shift;
        if (exists $$et{LentaraToolkit} and not defined $$et{NEW_VALUE}{$Image::ExifTool::XMP::x{xmptk}}) {
            my $old = delete $$et{LentaraToolkit};
            $et->VerboseValue('- XMP-x:XMPToolkit', $old) if defined $old;
            $et->VerboseValue('+ XMP-x:XMPToolkit', "Image::ExifTool $Image::ExifTool::VERSION");
        }
        return $open->($et);
    };
}
# A raw value as "-n" reads it: through the reader's own conversions (those of an XMP value, a
# bit mask, RawConv, ValueConv); nothing when it cannot be told.
sub LentaraReadValue($$$)
{
    my ($self, $tagInfo, $val) = @_;
    if ($$tagInfo{Table} and ($$tagInfo{Table}{GROUPS}{0} || '') eq 'XMP') {
        my $format = $$tagInfo{Writable} || '';
        if ($format eq 'rational') {
            Image::ExifTool::XMP::ConvertRational($val);
        } elsif ($format eq 'date') {
            $val = Image::ExifTool::XMP::ConvertXMPDate($val);
        }
    }
    $val = ($val & $$tagInfo{Mask}) >> ($$tagInfo{BitShift} || 0) if $$tagInfo{Mask};
    if (my $conv = $$tagInfo{RawConv}) {
        if (ref $conv eq 'CODE') {
            $val = &$conv($val, $self);
        } else {
            my ($priority, @grps);
            my $tag = $$tagInfo{Name};
            $val = eval $conv;
            return undef if $@;
        }
        return undef unless defined $val;
    }
    # A conversion that warns (a value it needs was not read while writing) warns of nothing the
    # user did; the value is checked when the photo is read back after an undo.
    local *Image::ExifTool::Warn = sub { return 0 };
    my @value = $self->GetValue($tagInfo, 'ValueConv', $val);
    return undef unless @value == 1 and defined $value[0] and not ref $value[0];
    return $value[0];
}
# Each value written, by the place a reader names ("Doc1:" for an embedded document, the family 1
# group, the tag): an old value as "-n" reads it (else its raw value after \x02), a new one whole.
sub VerboseValue($$$;$)
{
    return unless $_[0]{OPTIONS}{Verbose} > 1;
    my ($self, $str, $val, $xtra) = @_;
    my $out = $$self{OPTIONS}{TextOut};
    $xtra or $xtra = '';
    # The tag asked about last; the items of a list and the languages of an alternative follow it.
    my $tagInfo = $$self{LentaraTag};
    my ($sign, $group, $name) = $str =~ /^([-+]) (?:(.*):)?([^:]+)$/;
    unless ($sign) {
        print $out "    $str = '", LentaraPrint("\x02", defined $val ? $val : ''), "'$xtra\n";
        return;
    }
    $group = '' unless defined $group;
    if ($tagInfo and ($$tagInfo{Name} eq $name or index($name, "$$tagInfo{Name}-") == 0)) {
        $group = $self->GetGroup($tagInfo, 1) if $group eq 'MakerNotes';
        $$self{LentaraGroup} = [$name, $group];
    } else {
        undef $tagInfo;
        $group = $$self{LentaraGroup}[1] if $$self{LentaraGroup} and $$self{LentaraGroup}[0] eq $name;
    }
    my $place = ($$self{LentaraDoc} ? "Doc$$self{LentaraDoc}:" : '') . ($group eq '' ? '' : "$group:");
    my $shown;
    if (not defined $val or ref $val) {
        $shown = "\x02";
    } elsif ($sign eq '+' or "$group:$name" =~ /^XMP-(x:XMPToolkit|xmpNote:HasExtendedXMP)$/) {
        $shown = LentaraPrint("\x01", $val);
    } else {
        my $read = $tagInfo ? LentaraReadValue($self, $tagInfo, $val) : undef;
        $shown = defined $read ? LentaraPrint("\x01", $read) : LentaraPrint("\x02", $val);
    }
    print $out "    $sign $place$name = '$shown'$xtra\n";
}
)perl"));
}

namespace {
// Shared by the writer and the reader of the header; its length, 14 bytes, is where the file name
// starts.
const QByteArray kLogHeader = "#lentara-undo ";
}  // namespace

// Percent-encoding keeps the header on one line whatever the name holds, since a line break
// becomes %0A and a percent sign %25. Slashes are left readable: "/tmp/a b" is written as
// "/tmp/a%20b".
QByteArray verboseLogHeader(const QString& snapshotFile) {
    return kLogHeader + QUrl::toPercentEncoding(snapshotFile, "/") + '\n';
}

// Needs only the start of the log, up to the first line break. A header without its line break may
// have been cut short, so it names no file rather than a wrong one.
std::optional<QString> snapshotFileOfLog(const QByteArray& log) {
    const qsizetype end = log.indexOf('\n');
    if (!log.startsWith(kLogHeader) || end < 0) return std::nullopt;
    // For "/tmp/a%20b" the line break is at 24, so the 24 - 14 = 10 bytes after the prefix are
    // decoded.
    const QString file =
        QUrl::fromPercentEncoding(log.mid(kLogHeader.size(), end - kLogHeader.size()));
    // An empty name counts as no name; keepSnapshotsOfCrashedRuns removes such logs without saving
    // a snapshot.
    if (file.isEmpty()) return std::nullopt;
    return file;
}

// The key has to match the lentaraverbose entry that the Perl looks up in UserParam. The path
// follows the equals sign within the same argument.
QStringList verboseLogOptions(const QString& logFile) {
    return {QStringLiteral("-userParam"), QStringLiteral("lentaraverbose=") + logFile};
}

// Without a log file no parameter is passed, and the Perl's WriteInfo then hands the photo
// straight to exiftool's own routine, with no account kept.
QStringList VerboseLog::options() const {
    return made() ? verboseLogOptions(fileName()) : QStringList();
}

// exiftool accepts -config only as its first argument, so these options must lead the command
// line.
QStringList ExactValuesConfig::options() const {
    return made() ? QStringList{QStringLiteral("-config"), fileName()} : QStringList();
}

// Undoes LentaraPrint. Text without a mark did not come from it and is returned unchanged as
// Printable. A mark with nothing after it gives an empty text: after the raw mark, that is also
// how the Perl prints a value it could not tell.
PrintedValue readPrintedValue(const QString& printed) {
    const bool exact = printed.startsWith(kExactMark);
    if (!exact && !printed.startsWith(kRawMark)) return {PrintedValue::Form::Printable, printed};
    QByteArray bytes;
    // An upper bound, since an escape turns four characters into one byte.
    bytes.reserve(printed.size());
    for (qsizetype i = 1; i < printed.size(); ++i) {
        const QChar c = printed[i];
        // LentaraPrint escapes everything outside 0x20 to 0x7e, so such a character standing bare
        // means the value was not printed by it or was damaged.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return {PrintedValue::Form::Unreadable, {}};
        if (c != QLatin1Char('\\')) {
            bytes += char(c.unicode());
            continue;
        }
        // "\xHH"
        if (i + 3 >= printed.size()) return {PrintedValue::Form::Unreadable, {}};
        const int high = hexDigit(printed[i + 2]), low = hexDigit(printed[i + 3]);
        // Both digits are checked before they are combined, as a -1 would otherwise yield a wrong
        // byte.
        if (printed[i + 1] != QLatin1Char('x') || high < 0 || low < 0)
            return {PrintedValue::Form::Unreadable, {}};
        // For \xc3 this is 12 * 16 + 3 = 195. Skipping three here and one in the loop passes the
        // whole escape.
        bytes += char(high * 16 + low);
        i += 3;
    }
    // Decoding waits until all bytes are gathered, because one character can span several escapes:
    // \xc3\xa9 is a single é. Stateless makes a sequence cut off at the end an error instead of
    // holding it for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is converted to QString, so hasError() has to be
    // asked after this line.
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return {PrintedValue::Form::NotUtf8, {}};
    return {exact ? PrintedValue::Form::Exact : PrintedValue::Form::Raw, text};
}
