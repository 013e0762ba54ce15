// fixture: named like a fuzz target, but not in a fuzz folder
