# tests of the postprocess area
