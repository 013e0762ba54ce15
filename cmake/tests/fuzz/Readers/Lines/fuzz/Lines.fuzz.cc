// fixture: a fuzz target source (never compiled)
