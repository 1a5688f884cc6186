#!/usr/bin/perl
# A client of the SNPP server for the end-to-end tests, speaking through
# Debian's Net::SNPP (libnet-snpp-perl):
#
#   snpp_client.pl HOST PORT STEP...
#
# Steps: login=USER:PASSWORD  pager=PIN  message=TEXT  data=LINE\nLINE...
#        subject=TEXT  caller=TEXT  level=N  send  page=PIN,PIN:TEXT  quit
# ("page" is Net::SNPP's one-call send(Pager => [...], Message => TEXT)).
# Prints "STEP CODE TEXT" for each step (the last line of the reply).
use strict;
use warnings;
use Net::SNPP;

my ($host, $port, @steps) = @ARGV;
my $snpp = Net::SNPP->new($host, Port => $port, Timeout => 20)
    or die "snpp_client: no SNPP server at $host:$port\n";
for my $step (@steps) {
  my ($op, $arg) = split /=/, $step, 2;
  if ($op eq 'login') {
    my ($user, $password) = split /:/, $arg, 2;
    $snpp->login($user, $password);
  } elsif ($op eq 'pager') {
    $snpp->pager_id($arg);
  } elsif ($op eq 'message') {
    $snpp->content($arg);
  } elsif ($op eq 'data') {
    $snpp->data(map { "$_\n" } split /\\n/, $arg);
  } elsif ($op eq 'subject') {
    $snpp->subject($arg);
  } elsif ($op eq 'caller') {
    $snpp->caller_id($arg);
  } elsif ($op eq 'level') {
    $snpp->service_level($arg);
  } elsif ($op eq 'send') {
    $snpp->send();
  } elsif ($op eq 'page') {
    my ($pins, $text) = split /:/, $arg, 2;
    $snpp->send(Pager => [split /,/, $pins], Message => $text);
  } elsif ($op eq 'quit') {
    $snpp->quit();
  } else {
    die "snpp_client: unknown step $op\n";
  }
  my @lines = $snpp->message;
  my $text = @lines ? $lines[-1] : '';
  chomp $text;
  printf "%s %s %s\n", $op, $snpp->code, $text;
}
