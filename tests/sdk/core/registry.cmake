# tests of the registry area
