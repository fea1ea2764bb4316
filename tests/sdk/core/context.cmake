# tests of the context area
