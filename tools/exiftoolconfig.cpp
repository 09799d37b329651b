/*
 * Builds the Perl configuration for exiftool by joining a sysread override, the caller's own Perl
 * and a block that loads the user's configuration.
 */
#include "tools/exiftoolconfig.h"

// extra must be complete Perl statements: it runs in package Image::ExifTool, ahead of the user's
// file. The final 1; stays last because Perl's require needs a true value.
QByteArray exiftoolConfigText(const QByteArray& extra) {
    return QByteArrayLiteral(
               R"perl(# Lentara: how this program's exiftools run (see tools/exiftoolconfig.h).
package Image::ExifTool;
# Loaded before exiftool compiles the rest of its script, so its reading of a resident input
# ("-stay_open True -@ -") goes through here: at the end of that input, it ends.
BEGIN {
    require Symbol;
    *CORE::GLOBAL::sysread = sub (*\$$;$) {
        my $handle = Symbol::qualify_to_ref($_[0], scalar caller);
        my $read = @_ > 3 ? CORE::sysread($handle, ${$_[1]}, $_[2], $_[3])
                          : CORE::sysread($handle, ${$_[1]}, $_[2]);
        exit 0 if defined $read and $read == 0 and $handle == \*main::STAYOPEN;
        return $read;
    };
}
)perl") + extra +
           QByteArrayLiteral(R"perl(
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
