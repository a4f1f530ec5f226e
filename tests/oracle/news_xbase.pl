#!/usr/bin/perl
# news_xbase.pl - prints the records of a NEWSTEXT table as Perl's XBase
# (Debian package libdbd-xbase-perl) reads them: one line per record, the
# deletion mark (" " or "*") and the six fields before the memo field, each
# as hex of its text, separated by tabs.  XBase reads memo fields only when
# they are 4 or 10 characters wide; NEWSTEXT's is 8, so the memo text is
# not among what it reads.
use strict;
use warnings;
use XBase;

my $file = shift or die "usage: news_xbase.pl NEWSTEXT.dbf\n";
my $table = XBase->new(name => $file, ignorememo => 1) or die XBase->errstr;
for my $i (0 .. $table->last_record) {
    my ($deleted, @fields) = $table->get_record($i);
    die $table->errstr unless defined $deleted;
    my @shown = map { unpack('H*', defined $_ ? $_ : '') } @fields[0 .. 5];
    print join("\t", $deleted ? '*' : ' ', @shown), "\n";
}
