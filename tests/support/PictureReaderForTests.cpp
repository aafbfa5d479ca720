// Linked into every JUCE test program: outside the bundle there is no reader beside the module,
// so the tree's own build of it reads the vector pictures the tests load.
#include "ui/toolkit/SvgPictureReader.h"

namespace
{
struct UseTheTreesPictureReader
{
    UseTheTreesPictureReader() { SvgPictureReader::setProgramForTesting (juce::File (AURELITH_PICTURE_READER)); }
};

const UseTheTreesPictureReader useTheTreesPictureReader;
}
