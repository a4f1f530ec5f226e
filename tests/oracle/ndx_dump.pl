#!/usr/bin/perl
# ndx_dump.pl - prints every pair of an .ndx index file in key order, as
# read by Perl's XBase::Index (Debian package libdbd-xbase-perl), an
# independent reader of the format.  One line per pair: the key (hex bytes
# for character keys, the value with 17 significant digits for numeric
# keys), a tab, the record number.
use strict;
use warnings;
use XBase::Index;

my $file = shift or die "usage: ndx_dump.pl FILE.ndx\n";
my $index = XBase::Index->new($file) or die XBase::Index->errstr;
my $numeric = $index->{'key_type'};
$index->prepare_select or die $index->errstr;
while (my ($key, $rec) = $index->fetch) {
    my $shown = $numeric ? sprintf('%.17g', $key) : unpack('H*', $key);
    print "$shown\t$rec\n";
}
