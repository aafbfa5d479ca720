#pragma once

#include <cstdint>
#include <map>
#include <vector>

/**
    The content ids behind a menu's entries. Menu entry ids are int while content ids are
    64-bit: the menu keeps its own small ids and this table maps them both ways, so no content
    id is ever narrowed. Filled in the loop that adds the entries.

    Thread contract: message thread only (it belongs to its menu).
*/
class ContentMenuIds
{
public:
    void clear();

    /** Records the pair unless the entry id or the content id is already taken; true when
        recorded. */
    bool add (int itemId, int64_t contentId);

    /** 0 when the entry has no content id. */
    int64_t getContentId (int itemId) const;
    /** 0 when the content id has no entry. */
    int getItemId (int64_t contentId) const;

    /** The content ids recorded, ascending. */
    std::vector<int64_t> getContentIds() const;
    bool isEmpty() const noexcept { return contentByItem.empty(); }

private:
    std::map<int, int64_t> contentByItem;
    std::map<int64_t, int> itemByContent;
};
