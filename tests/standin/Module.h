// What the library sets up once: its window classes, and per thread that creates
// controls the COM spy and the window that releases let-go documents.
#pragma once

namespace standin {

void RegisterClasses();
// Once per thread that creates controls: the spy, and the window that releases
// let-go documents. The library stays loaded for good, so neither can outlive it.
void PrepareThread();

}  // namespace standin
