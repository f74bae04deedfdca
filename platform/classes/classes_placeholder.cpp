// Defines one global integer, initialised to zero, and holds no logic.
int kvd_classes_placeholder = 0;
