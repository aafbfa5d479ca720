#pragma once

#include "artgen/Picture.h"

#include <vector>

namespace artgen
{

/** Every picture of the user interface, in the order the resource table first names each. The
    sizes follow from where the editor places them. */
const std::vector<Picture>& pictureTable();

}
