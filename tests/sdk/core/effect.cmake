# tests of the effect area
