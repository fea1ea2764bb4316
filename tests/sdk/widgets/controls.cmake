# Tests of the shared editing widgets (slider-spinbox, colour widgets, lists, moving points).
