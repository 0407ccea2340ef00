// The sort and the rebuild: bSortItem copies a listing into an array of records and orders it,
// bReMakeLST writes the records back in that order. Every sort inverts the caller's direction
// flag, so a repeated sort in one mode runs the other way.
#include "library/ErrorCodes.h"
#include "library/Formats.h"
#include "library/VimoModule.h"
#include "platform/Text.h"

#include <algorithm>
#include <new>
#include <optional>

namespace {

constexpr std::size_t kTextBlockUnits = 1 << 20;

// Copies texts into the array's blocks; a text equal to the same field of the previous record
// shares its storage (folders and types repeat row after row).
class TextStore {
public:
    explicit TextStore(std::vector<std::u16string>& blocks) : blocks_(blocks) {}

    std::u16string_view keep(std::u16string_view text, std::u16string_view previous) {
        if (text.empty()) {
            return {};
        }
        if (text == previous) {
            return previous;
        }
        if (blocks_.empty() || blocks_.back().size() + text.size() > blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(kTextBlockUnits, text.size()));
        }
        std::u16string& block = blocks_.back();
        const std::size_t start = block.size();
        block.append(text);
        return std::u16string_view(block.data() + start, text.size());
    }

private:
    std::vector<std::u16string>& blocks_;
};

void fillRecords(WorkList& list, std::u16string_view folder, bool descend, SortArray& array) {
    const int rows = list.count();
    array.records.reserve(static_cast<std::size_t>(rows));
    TextStore store(array.textBlocks);
    SortRecord previous;
    for (int row = 0; row < rows; ++row) {
        SortRecord record;
        record.name = store.keep(list.cell(row, listing::kName), previous.name);
        record.path = store.keep(descend ? list.cell(row, listing::kPath) : folder, previous.path);
        record.type = store.keep(list.cell(row, listing::kTypeText), previous.type);
        record.sizeKey = store.keep(list.cell(row, listing::kSizeKey), previous.sizeKey);
        record.modified = store.keep(list.cell(row, listing::kModified), previous.modified);
        record.orderKey = store.keep(list.cell(row, listing::kOrderKey), previous.orderKey);
        array.records.push_back(record);
        previous = record;
    }
}

// Numbers whose order equals the text order of keys in the listers' fixed formats, so that
// the sort compares integers instead of texts. Nothing when a text has another shape.
std::optional<std::uint64_t> digitsValue(std::u16string_view text, std::size_t length,
                                         std::u16string_view separators = {}) {
    if (text.size() != length) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (i < separators.size() && separators[i] != u'0') {
            if (c != separators[i]) {
                return std::nullopt;
            }
            continue;
        }
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value;
}

std::optional<std::uint64_t> sizeKeyValue(std::u16string_view key) {
    // 32 digits; the 13 leading ones are zero for every real size, and the other 19 fit.
    if (key.size() != 32 || key.substr(0, 13) != u"0000000000000") {
        return std::nullopt;
    }
    return digitsValue(key.substr(13), 19);
}

std::optional<std::uint64_t> modifiedValue(std::u16string_view date) {
    return digitsValue(date, 19, u"0000/00/00 00:00:00");
}

std::optional<std::uint64_t> orderKeyValue(std::u16string_view key) { return digitsValue(key, 9); }

enum class Field { Name, Type, SizeKey, Modified, OrderKey };

std::u16string_view fieldOf(const SortRecord& record, Field field) {
    switch (field) {
    case Field::Name:
        return record.name;
    case Field::Type:
        return record.type;
    case Field::SizeKey:
        return record.sizeKey;
    case Field::Modified:
        return record.modified;
    case Field::OrderKey:
        return record.orderKey;
    }
    return {};
}

// The comparisons of one sort: a list of fields compared in turn, ASCII letters ignoring case.
struct SortPlan {
    Field fields[2];
    int fieldCount;
};

int compareRecords(const SortRecord& a, const SortRecord& b, const SortPlan& plan) {
    for (int i = 0; i < plan.fieldCount; ++i) {
        const int result =
            platform::compareIgnoringAsciiCase(fieldOf(a, plan.fields[i]), fieldOf(b, plan.fields[i]));
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

struct NumericKey {
    std::uint64_t primary;
    std::uint64_t secondary;
    std::uint32_t index;
};

using FieldValue = std::optional<std::uint64_t> (*)(std::u16string_view);

FieldValue numericValueOf(Field field) {
    switch (field) {
    case Field::SizeKey:
        return sizeKeyValue;
    case Field::Modified:
        return modifiedValue;
    case Field::OrderKey:
        return orderKeyValue;
    default:
        return nullptr;
    }
}

// Numeric keys for every record, or nothing when a field is free text or some record's text
// has another shape; then the sort compares the texts themselves.
std::optional<std::vector<NumericKey>> numericKeys(const std::vector<SortRecord>& records,
                                                   const SortPlan& plan) {
    FieldValue primary = numericValueOf(plan.fields[0]);
    FieldValue secondary = plan.fieldCount > 1 ? numericValueOf(plan.fields[1]) : nullptr;
    if (primary == nullptr || (plan.fieldCount > 1 && secondary == nullptr)) {
        return std::nullopt;
    }
    std::vector<NumericKey> keys;
    keys.reserve(records.size());
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        const auto first = primary(fieldOf(records[i], plan.fields[0]));
        const auto second = secondary != nullptr ? secondary(fieldOf(records[i], plan.fields[1]))
                                                 : std::optional<std::uint64_t>(0);
        if (!first || !second) {
            return std::nullopt;
        }
        keys.push_back({*first, *second, i});
    }
    return keys;
}

// The order of the records by the plan: ascending, or descending with the flag set. Records
// that compare equal keep their order in the list.
std::vector<std::uint32_t> sortedOrder(const std::vector<SortRecord>& records,
                                       const SortPlan& plan, bool descending) {
    std::vector<std::uint32_t> order;
    order.reserve(records.size());
    if (auto keys = numericKeys(records, plan)) {
        std::stable_sort(keys->begin(), keys->end(), [&](const NumericKey& a, const NumericKey& b) {
            if (a.primary != b.primary) {
                return descending ? a.primary > b.primary : a.primary < b.primary;
            }
            return descending ? a.secondary > b.secondary : a.secondary < b.secondary;
        });
        for (const NumericKey& key : *keys) {
            order.push_back(key.index);
        }
        return order;
    }
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int result = compareRecords(records[a], records[b], plan);
        return descending ? result > 0 : result < 0;
    });
    return order;
}

// Mode 0 sorts by name and then by order key, mode 1 by modified and then by size key with
// modified deciding ties, 2 by type, 3 by modified. Two successive stable passes give the
// order of one pass by the second key with the first deciding ties.
std::optional<SortPlan> planOf(std::int32_t mode) {
    switch (mode) {
    case 0:
        return SortPlan{{Field::OrderKey, Field::Name}, 2};
    case 1:
        return SortPlan{{Field::SizeKey, Field::Modified}, 2};
    case 2:
        return SortPlan{{Field::Type, Field::Type}, 1};
    case 3:
        return SortPlan{{Field::Modified, Field::Modified}, 1};
    default:
        return std::nullopt;
    }
}

void sortRecords(SortArray& array, const SortPlan& plan, bool descending) {
    const std::vector<std::uint32_t> order = sortedOrder(array.records, plan, descending);
    std::vector<SortRecord> sorted;
    sorted.reserve(order.size());
    for (std::uint32_t index : order) {
        sorted.push_back(array.records[index]);
    }
    array.records.swap(sorted);
}

void setCode(std::int32_t* code, std::int32_t value) {
    if (code != nullptr) {
        *code = value;
    }
}

// Rows sorted by size repeat their size key; the text of the last key is kept.
class SizeTextCache {
public:
    const std::u16string& textOf(std::u16string_view key) {
        if (!valid_ || key != key_) {
            key_.assign(key);
            text_ = vimo::sizeTextOfKey(key);
            valid_ = true;
        }
        return text_;
    }

private:
    bool valid_ = false;
    std::u16string key_;
    std::u16string text_;
};

} // namespace

VIMO_EXPORT std::uint8_t bSortItem(WorkList* list, const char16_t* folder, std::int32_t mode,
                                   std::uint8_t* descending, SortArray** arrayOut,
                                   std::int32_t* code, ListOptions* options) {
    if (list == nullptr || arrayOut == nullptr) {
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    const auto folderText = platform::boundedText(folder);
    const bool descend = options != nullptr && options->descend == 1;
    SortArray* array = nullptr;
    try {
        array = new SortArray;
        fillRecords(*list, folderText ? *folderText : u"", descend, *array);
        const auto plan = planOf(mode);
        if (plan) {
            std::uint8_t unused = 0;
            std::uint8_t& flag = descending != nullptr ? *descending : unused;
            sortRecords(*array, *plan, flag != 0);
            flag = flag != 0 ? 0 : 1;
        }
    } catch (const std::bad_alloc&) {
        delete array;
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    *arrayOut = array;
    return 1;
}

VIMO_EXPORT std::uint8_t bReMakeLST(WorkList* list, WorkList* mirror, SortArray** arrayAddress,
                                    std::int32_t keyColumns, std::int32_t* code,
                                    ListOptions* options) {
    if (list == nullptr || arrayAddress == nullptr || *arrayAddress == nullptr) {
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    const SortArray& array = **arrayAddress;
    const bool descend = options != nullptr && options->descend == 1;
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->deleteAll();
            target->setRedraw(false);
        }
    }
    SizeTextCache sizeTexts;
    for (const SortRecord& record : array.records) {
        const int row = list->insertRow(list->count(), record.name);
        if (!record.sizeKey.empty()) {
            list->setCell(row, listing::kSizeText, sizeTexts.textOf(record.sizeKey));
        }
        list->setCell(row, listing::kTypeText, record.type);
        list->setCell(row, listing::kModified, record.modified);
        if (keyColumns != 0) {
            list->setCell(row, listing::kSizeKey, record.sizeKey);
            list->setCell(row, listing::kOrderKey, record.orderKey);
        }
        if (descend) {
            list->setCell(row, listing::kPath, record.path);
        }
        if (mirror == nullptr) {
            continue;
        }
        const int mirrorRow = mirror->insertRow(mirror->count(), record.name);
        mirror->setCell(mirrorRow, listing::kSizeText, sizeTexts.textOf(record.sizeKey));
        mirror->setCell(mirrorRow, listing::kTypeText, record.type);
        mirror->setCell(mirrorRow, listing::kModified, record.modified);
        mirror->setCell(mirrorRow, listing::kSizeKey, record.sizeKey);
        mirror->setCell(mirrorRow, listing::kOrderKey, record.orderKey);
        if (descend) {
            mirror->setCell(mirrorRow, listing::kPath, record.path);
        }
    }
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->setRedraw(true);
        }
    }
    return 1;
}
