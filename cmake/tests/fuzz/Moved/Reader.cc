// fixture: the folder a reader moved out of
