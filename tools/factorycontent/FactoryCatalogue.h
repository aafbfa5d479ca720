#pragma once

#include "factorycontent/ParametricResponse.h"
#include "factorycontent/RoomModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace adsp
{

/**
 * What the factory content holds: every item with its identifier, texts and the design it is
 * generated from. Identifiers lie in a block of their own (1001 and up) so that items from the
 * content service, which replace a factory item only when they share its identifier, do not
 * collide by chance.
 *
 * Thread contract: a value type; build it, then read it from any thread.
 */
class FactoryCatalogue
{
public:
    struct PlaybackSystem
    {
        int64_t id = 0;
        std::string name;
        std::string subFolder; ///< the system's folder inside the space's folder
        std::string binFileBaseName;
        std::string imageName;
        RoomModel::LoudspeakerPair loudspeakers;
    };

    struct Space
    {
        int64_t id = 0;
        int64_t sort = 0;
        int32_t category = 0; ///< 1 Studios, 2 Consumer, 4 Live venues, 8 Other
        std::string name, tooltip, previewDialogText;
        RoomModel::Room room;
        std::vector<PlaybackSystem> playbackSystems; ///< the first is the default
    };

    struct Headphones
    {
        int64_t id = 0;
        int64_t sort = 0;
        int32_t category = 0; ///< 1 over-ear, 2 in-ear
        std::string name, tooltip, previewDialogText, binFileBaseName;
        /** The response the emulation plays the signal through. */
        ParametricResponse target;
    };

    struct Compensation
    {
        int64_t id = 0;
        std::string brand, name, binFileBaseName;
        /** The headphone model's response (re flat) that the compensation inverts. */
        ParametricResponse measured;
    };

    struct BinauralProfile
    {
        int64_t id = 0;
        int64_t binauralId = 0;
        std::string name;
        std::string binFileBaseName;
    };

    struct News
    {
        int64_t id = 0;
        std::string title, subtitle, text, link, linkText, imageName;
    };

    int32_t version = 1; ///< every item's "Version"; raise it when the generated content changes
    uint32_t seed = 0;
    std::string roomsCapturedBy, headphonesCapturedBy; ///< the credit lines: generated, not measured
    std::vector<Space> spaces;
    std::vector<Headphones> headphones;
    int64_t compensationBundleId = 0;
    std::string compensationBundleName;
    std::vector<Compensation> compensations;
    BinauralProfile defaultProfile;
    News news;

    /** The shipped catalogue: three rooms (the control room is the default space, "Sort" 1),
        three headphone emulations, two compensations, the default profile and one news item.
        `seed` drives every random choice of the room model. */
    static FactoryCatalogue standard (uint32_t seed);
};

} // namespace adsp
