/*
 * Keeps two maps, menu entry id to content id and back, that add fills only as a pair. Each id
 * therefore appears at most once on either side, and each map is the inverse of the other.
 */
#include "ui/toolkit/ContentMenuIds.h"

void ContentMenuIds::clear()
{
    contentByItem.clear();
    itemByContent.clear();
}

bool ContentMenuIds::add (int itemId, int64_t contentId)
{
    if (contentByItem.count (itemId) != 0 || itemByContent.count (contentId) != 0)
        return false;
    contentByItem.emplace (itemId, contentId);
    itemByContent.emplace (contentId, itemId);
    return true;
}

int64_t ContentMenuIds::getContentId (int itemId) const
{
    const auto found = contentByItem.find (itemId);
    return found != contentByItem.end() ? found->second : 0;
}

int ContentMenuIds::getItemId (int64_t contentId) const
{
    const auto found = itemByContent.find (contentId);
    return found != itemByContent.end() ? found->second : 0;
}

std::vector<int64_t> ContentMenuIds::getContentIds() const
{
    std::vector<int64_t> ids;
    // Iterating the map keyed by content id yields the ids in ascending order.
    ids.reserve (itemByContent.size());
    for (const auto& entry : itemByContent)
        ids.push_back (entry.first);
    return ids;
}
