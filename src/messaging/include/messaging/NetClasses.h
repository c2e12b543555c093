#pragma once
// Registration of the net object classes, so that an archive can create them by name when it reads them.

// Registers every net object class once per process; later calls do nothing. Reading an object through
// ReadObject (ObjectStream.h) calls it, so a channel never finds the list empty.
void RegisterNetClasses();
