// Registers the classes of the data-access components with the class
// registry, so that stored definitions can name them.
#pragma once

namespace uni {

void RegisterComponentsClasses();

}  // namespace uni
