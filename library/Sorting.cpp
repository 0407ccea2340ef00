// SPDX-License-Identifier: GPL-3.0-or-later
// The sort and the rebuild: bSortItem copies a listing into an array and orders it, bReMakeLST
// writes the rows back in that order. Every sort inverts the caller's direction flag, so a
// repeated sort in one mode runs the other way.
//
// A listing of a whole tree holds a million rows, so the array is compact: the size key, the
// date and the order key, whose fixed formats make text order equal to numeric order, are kept
// as numbers whenever every row has that format, and written back as the same texts. The sort
// orders an index of integer keys and never moves the rows themselves.
//
// The caller's cancel flag (ListOptions) is read between rows: a stopped sort hands out no array
// and leaves the direction flag as it was, a stopped rebuild leaves the rows written so far.
// Both then return 0 with the code left as it was.
#include "library/ErrorCodes.h"
#include "library/Formats.h"
#include "library/VimoModule.h"
#include "platform/Text.h"
#include "platform/TextBlock.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// Texts copied out of the list into large blocks; a text equal to the previous row's text of
// the same field shares its copy (folders and types repeat row after row).
class TextStore {
public:
    std::u16string_view keep(std::u16string_view text) {
        if (text.empty()) {
            return {};
        }
        if (blocks_.empty() || !blocks_.back().fits(text.size())) {
            blocks_.emplace_back(text.size());
        }
        platform::TextBlock& block = blocks_.back();
        return block.at(block.append(text), text.size());
    }

    std::u16string_view keepShared(std::u16string_view text, std::u16string_view previous) {
        return !text.empty() && platform::sameText(text, previous) ? previous : keep(text);
    }

private:
    std::vector<platform::TextBlock> blocks_;
};

// The fixed formats of the three key fields, each a number in text form.
enum class KeyFormat { SizeKey, Modified, OrderKey };

constexpr std::u16string_view kDateShape = u"0000/00/00 00:00:00";

// Kept inline here (not platform::decimalValue): it runs three times per row of a million-row
// sort, and the callers' fixed lengths (at most 19 digits) cannot overflow.
std::optional<std::uint64_t> digitsValue(std::u16string_view text) {
    std::uint64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value;
}

// The number whose order equals the text's order among texts of the format, or nothing when
// the text has another shape.
std::optional<std::uint64_t> keyValue(std::u16string_view text, KeyFormat format) {
    switch (format) {
    case KeyFormat::SizeKey:
        // 32 digits; the 13 leading ones are zero for every real size, and the other 19 fit.
        if (text.size() != 32 || text.substr(0, 13) != u"0000000000000") {
            return std::nullopt;
        }
        return digitsValue(text.substr(13));
    case KeyFormat::Modified: {
        if (text.size() != kDateShape.size()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (kDateShape[i] != u'0') {
                if (c != kDateShape[i]) {
                    return std::nullopt;
                }
            } else if (c < u'0' || c > u'9') {
                return std::nullopt;
            } else {
                value = value * 10 + static_cast<std::uint64_t>(c - u'0');
            }
        }
        return value;
    }
    case KeyFormat::OrderKey:
        return text.size() == 9 ? digitsValue(text) : std::nullopt;
    }
    return std::nullopt;
}

// Writes value as a text of the format, the inverse of keyValue.
std::u16string_view keyText(std::uint64_t value, KeyFormat format, std::array<char16_t, 32>& out) {
    const auto writeDigits = [&](std::size_t length) {
        vimo::writeDigits(out.data() + length, length, value);
        return std::u16string_view(out.data(), length);
    };
    switch (format) {
    case KeyFormat::SizeKey:
        return writeDigits(32);
    case KeyFormat::OrderKey:
        return writeDigits(9);
    case KeyFormat::Modified:
        for (std::size_t i = kDateShape.size(); i-- > 0;) {
            if (kDateShape[i] != u'0') {
                out[i] = kDateShape[i];
                continue;
            }
            out[i] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        }
        return std::u16string_view(out.data(), kDateShape.size());
    }
    return {};
}

// One key field of every row: numbers when every row's text has the field's format, else the
// texts themselves. Filled row by row in one pass over the list.
class KeyColumn {
public:
    KeyColumn(int column, KeyFormat format, std::size_t rows) : column_(column), format_(format) {
        values_.reserve(rows);
    }

    void add(const WorkList& list, int row, std::u16string_view text, TextStore& store) {
        if (numeric_) {
            if (const auto value = keyValue(text, format_)) {
                values_.push_back(*value);
                return;
            }
            switchToTexts(list, row, store);
        }
        previous_ = store.keepShared(text, previous_);
        texts_.push_back(previous_);
    }

    bool isNumeric() const { return numeric_; }
    std::uint64_t value(std::uint32_t row) const { return values_[row]; }
    std::u16string_view text(std::uint32_t row, std::array<char16_t, 32>& buffer) const {
        return numeric_ ? keyText(values_[row], format_, buffer) : texts_[row];
    }
    // Puts the rows into the given order, so that the rebuild reads them front to back.
    void permute(const std::vector<std::uint32_t>& order) {
        if (!arranged_) {
            numeric_ ? permuteInto(values_, order) : permuteInto(texts_, order);
        }
    }
    // Stores the values already in sorted order (the sort's keys carry them).
    template <typename Values> void takeSortedValues(const Values& sorted) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values_[i] = sorted(i);
        }
        arranged_ = true;
    }

    int compare(std::uint32_t a, std::uint32_t b) const {
        if (numeric_) {
            return values_[a] < values_[b] ? -1 : (values_[a] > values_[b] ? 1 : 0);
        }
        return platform::compareIgnoringAsciiCase(texts_[a], texts_[b]);
    }

private:
    template <typename T>
    static void permuteInto(std::vector<T>& items, const std::vector<std::uint32_t>& order) {
        constexpr std::size_t kAhead = 16;
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i + kAhead < order.size()) {
                __builtin_prefetch(&items[order[i + kAhead]]);
            }
            sorted.push_back(items[order[i]]);
        }
        items.swap(sorted);
    }

    // A text of another shape: from now on the column keeps texts, those of the rows before too.
    void switchToTexts(const WorkList& list, int rowsBefore, TextStore& store) {
        numeric_ = false;
        values_.clear();
        values_.shrink_to_fit();
        texts_.reserve(static_cast<std::size_t>(list.count()));
        for (int row = 0; row < rowsBefore; ++row) {
            previous_ = store.keepShared(list.cell(row, column_), previous_);
            texts_.push_back(previous_);
        }
    }

    int column_;
    KeyFormat format_;
    bool numeric_ = true;
    bool arranged_ = false; // values already in sorted order
    std::vector<std::uint64_t> values_;
    std::vector<std::u16string_view> texts_;
    std::u16string_view previous_;
};

std::size_t rowCount(const WorkList& list) { return static_cast<std::size_t>(list.count()); }

bool isCancelled(const ListOptions* options) {
    return options != nullptr && options->cancelFlag != nullptr &&
           options->cancelFlag->load(std::memory_order_relaxed) != 0;
}

struct RowTexts {
    std::u16string_view name;
    std::u16string_view path;
    std::u16string_view type;
};

enum class Field { Name, Type, SizeKey, Modified, OrderKey };

// Mode 0 sorts by name and then by order key, mode 1 by modified and then by size key with
// modified deciding ties, 2 by type, 3 by modified. A pass by one key after a stable pass by
// another orders by the second key with the first deciding ties, so each mode is one ordering
// by up to two fields; rows that compare equal keep their order in the list.
struct SortPlan {
    Field first;
    std::optional<Field> second;
};

std::optional<SortPlan> planOf(std::int32_t mode) {
    switch (mode) {
    case 0:
        return SortPlan{Field::OrderKey, Field::Name};
    case 1:
        return SortPlan{Field::SizeKey, Field::Modified};
    case 2:
        return SortPlan{Field::Type, std::nullopt};
    case 3:
        return SortPlan{Field::Modified, std::nullopt};
    default:
        return std::nullopt;
    }
}

class SortedRows final : public SortArray {
public:
    // Stops copying when options' cancel flag is set (see cancelled()).
    SortedRows(const WorkList& list, std::u16string_view folder, bool descend,
               const ListOptions* options)
        : sizeKeys_(listing::kSizeKey, KeyFormat::SizeKey, rowCount(list)),
          modified_(listing::kModified, KeyFormat::Modified, rowCount(list)),
          orderKeys_(listing::kOrderKey, KeyFormat::OrderKey, rowCount(list)) {
        const int rows = list.count();
        texts_.reserve(static_cast<std::size_t>(rows));
        order_.reserve(static_cast<std::size_t>(rows));
        const std::u16string_view sharedFolder = store_.keep(folder);
        RowTexts previous;
        for (int row = 0; row < rows; ++row) {
            if (isCancelled(options)) {
                cancelled_ = true;
                return;
            }
            sizeKeys_.add(list, row, list.cell(row, listing::kSizeKey), store_);
            modified_.add(list, row, list.cell(row, listing::kModified), store_);
            orderKeys_.add(list, row, list.cell(row, listing::kOrderKey), store_);
            RowTexts texts;
            // The name stays in the list until arrangeInOrder() copies it in sorted order.
            texts.name = list.cell(row, listing::kName);
            texts.path = descend ? store_.keepShared(list.cell(row, listing::kPath), previous.path)
                                 : sharedFolder;
            texts.type = store_.keepShared(list.cell(row, listing::kTypeText), previous.type);
            texts_.push_back(texts);
            order_.push_back(static_cast<std::uint32_t>(row));
            previous = texts;
        }
    }

    // Orders the rows by the plan, or keeps the list's order without one, and copies them out;
    // false when options' cancel flag was set meanwhile, before they are copied.
    bool sort(const std::optional<SortPlan>& plan, bool descending, const ListOptions* options) {
        if (plan && !sortByNumbers(*plan, descending)) {
            std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
                int result = compare(plan->first, a, b);
                if (result == 0 && plan->second) {
                    result = compare(*plan->second, a, b);
                }
                return descending ? result > 0 : result < 0;
            });
        }
        if (isCancelled(options)) {
            return false;
        }
        arrangeInOrder();
        return true;
    }

    std::size_t size() const override { return texts_.size(); }
    // Whether the copy stopped at the cancel flag: the rows are incomplete.
    bool cancelled() const { return cancelled_; }

    SortRecord record(std::size_t position) const override {
        const auto row = static_cast<std::uint32_t>(position);
        std::array<char16_t, 32> buffer;
        SortRecord record;
        record.name = texts_[row].name;
        record.path = texts_[row].path;
        record.type = texts_[row].type;
        record.sizeKey = sizeKeys_.text(row, buffer);
        record.modified = modified_.text(row, buffer);
        record.orderKey = orderKeys_.text(row, buffer);
        return record;
    }

    // The texts of the row at a position of the sorted order.
    const RowTexts& texts(std::uint32_t position) const { return texts_[position]; }
    const KeyColumn& sizeKeys() const { return sizeKeys_; }
    const KeyColumn& modified() const { return modified_; }
    const KeyColumn& orderKeys() const { return orderKeys_; }

private:
    // Stores the rows in sorted order, names copied anew, so that the rebuild reads everything
    // front to back instead of jumping through a million rows.
    void arrangeInOrder() {
        // The rows are read in sorted order, which jumps through memory: fetching the texts of
        // rows a little ahead lets those reads overlap instead of waiting one by one.
        constexpr std::size_t kRowsAhead = 16;
        constexpr std::size_t kNamesAhead = 8;
        const std::size_t rows = order_.size();
        std::vector<RowTexts> sorted;
        sorted.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            if (i + kRowsAhead < rows) {
                __builtin_prefetch(&texts_[order_[i + kRowsAhead]]);
            }
            if (i + kNamesAhead < rows) {
                __builtin_prefetch(texts_[order_[i + kNamesAhead]].name.data());
            }
            RowTexts texts = texts_[order_[i]];
            texts.name = sortedNames_.keep(texts.name);
            sorted.push_back(texts);
        }
        texts_.swap(sorted);
        sizeKeys_.permute(order_);
        modified_.permute(order_);
        orderKeys_.permute(order_);
        order_.clear();
        order_.shrink_to_fit();
    }

    const KeyColumn* keyColumnOf(Field field) const {
        switch (field) {
        case Field::SizeKey:
            return &sizeKeys_;
        case Field::Modified:
            return &modified_;
        case Field::OrderKey:
            return &orderKeys_;
        default:
            return nullptr;
        }
    }
    KeyColumn* keyColumnOf(Field field) {
        return const_cast<KeyColumn*>(std::as_const(*this).keyColumnOf(field));
    }

    int compare(Field field, std::uint32_t a, std::uint32_t b) const {
        if (const KeyColumn* column = keyColumnOf(field)) {
            return column->compare(a, b);
        }
        const auto textOf = [&](std::uint32_t row) {
            return field == Field::Name ? texts_[row].name : texts_[row].type;
        };
        return platform::compareIgnoringAsciiCase(textOf(a), textOf(b));
    }

    // Sorts by integer keys when every field of the plan is numeric; the row number breaks ties,
    // which keeps equal rows in list order exactly like a stable sort.
    bool sortByNumbers(const SortPlan& plan, bool descending) {
        KeyColumn* first = keyColumnOf(plan.first);
        KeyColumn* second = plan.second ? keyColumnOf(*plan.second) : nullptr;
        if (first == nullptr || !first->isNumeric() ||
            (plan.second && (second == nullptr || !second->isNumeric()))) {
            return false;
        }
        struct Key {
            std::uint64_t first;
            std::uint64_t second;
            std::uint32_t row;
        };
        std::vector<Key> keys;
        keys.reserve(order_.size());
        for (const std::uint32_t row : order_) {
            keys.push_back({first->value(row), second != nullptr ? second->value(row) : 0, row});
        }
        std::sort(keys.begin(), keys.end(), [descending](const Key& a, const Key& b) {
            if (a.first != b.first) {
                return descending ? a.first > b.first : a.first < b.first;
            }
            if (a.second != b.second) {
                return descending ? a.second > b.second : a.second < b.second;
            }
            return a.row < b.row;
        });
        for (std::size_t i = 0; i < keys.size(); ++i) {
            order_[i] = keys[i].row;
        }
        // The keys hold their columns' values in sorted order already.
        first->takeSortedValues([&](std::size_t i) { return keys[i].first; });
        if (second != nullptr) {
            second->takeSortedValues([&](std::size_t i) { return keys[i].second; });
        }
        return true;
    }

    TextStore store_;
    TextStore sortedNames_;
    KeyColumn sizeKeys_;
    KeyColumn modified_;
    KeyColumn orderKeys_;
    std::vector<RowTexts> texts_;
    std::vector<std::uint32_t> order_;
    bool cancelled_ = false;
};

void setCode(std::int32_t* code, std::int32_t value) {
    if (code != nullptr) {
        *code = value;
    }
}

// The size texts of recent size keys: rows sorted by size repeat their key, and the sizes of
// one tree repeat often enough that formatting each only once pays.
class SizeTextCache {
public:
    // key is the size key's text; value its number when the column is numeric.
    std::u16string_view textOf(std::u16string_view key, bool numeric, std::uint64_t value) {
        const std::size_t hash = numeric ? static_cast<std::size_t>(value) : hashOf(key);
        Slot& slot = slots_[hash % slots_.size()];
        const bool hit = slot.valid && (numeric ? slot.value == value : slot.key == key);
        if (!hit) {
            slot.key.assign(key);
            slot.value = value;
            slot.text = vimo::sizeTextOfKey(key);
            slot.valid = true;
        }
        return slot.text;
    }

private:
    struct Slot {
        bool valid = false;
        std::uint64_t value = 0;
        std::u16string key;
        std::u16string text;
    };

    static std::size_t hashOf(std::u16string_view key) {
        std::size_t hash = 1469598103934665603ull;
        for (const char16_t c : key) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        return hash;
    }

    std::vector<Slot> slots_ = std::vector<Slot>(4096);
};

void writeRow(WorkList& list, WorkList* mirror, const SortedRows& rows, std::uint32_t row,
              bool keyColumns, bool descend, SizeTextCache& sizeTexts) {
    std::array<char16_t, 32> sizeKeyBuffer;
    std::array<char16_t, 32> modifiedBuffer;
    std::array<char16_t, 32> orderKeyBuffer;
    const RowTexts& texts = rows.texts(row);
    const std::u16string_view sizeKey = rows.sizeKeys().text(row, sizeKeyBuffer);
    const std::u16string_view modified = rows.modified().text(row, modifiedBuffer);
    const std::u16string_view orderKey = rows.orderKeys().text(row, orderKeyBuffer);

    const bool numericSize = rows.sizeKeys().isNumeric();
    const std::uint64_t sizeValue = numericSize ? rows.sizeKeys().value(row) : 0;
    const int at = list.insertRow(list.count(), texts.name);
    if (!sizeKey.empty()) {
        list.setCell(at, listing::kSizeText, sizeTexts.textOf(sizeKey, numericSize, sizeValue));
    }
    list.setCell(at, listing::kTypeText, texts.type);
    list.setCell(at, listing::kModified, modified);
    if (keyColumns) {
        list.setCell(at, listing::kSizeKey, sizeKey);
        list.setCell(at, listing::kOrderKey, orderKey);
    }
    if (descend) {
        list.setCell(at, listing::kPath, texts.path);
    }
    if (mirror == nullptr) {
        return;
    }
    // The mirror always receives the size text (0 バイト without a key) and every key.
    const int mirrorRow = mirror->insertRow(mirror->count(), texts.name);
    mirror->setCell(mirrorRow, listing::kSizeText,
                    sizeTexts.textOf(sizeKey, numericSize, sizeValue));
    mirror->setCell(mirrorRow, listing::kTypeText, texts.type);
    mirror->setCell(mirrorRow, listing::kModified, modified);
    mirror->setCell(mirrorRow, listing::kSizeKey, sizeKey);
    mirror->setCell(mirrorRow, listing::kOrderKey, orderKey);
    if (descend) {
        mirror->setCell(mirrorRow, listing::kPath, texts.path);
    }
}

} // namespace

VIMO_EXPORT std::uint8_t bSortItem(WorkList* list, const char16_t* folder, std::int32_t mode,
                                   std::uint8_t* descending, SortArray** arrayOut,
                                   std::int32_t* code, ListOptions* options) {
    if (list == nullptr || arrayOut == nullptr) {
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    const auto folderText = platform::boundedText(folder, platform::kLongTextCapacity);
    const bool descend = options != nullptr && options->descend == 1;
    try {
        auto rows =
            std::make_unique<SortedRows>(*list, folderText ? *folderText : u"", descend, options);
        if (rows->cancelled()) {
            return 0;
        }
        const auto plan = planOf(mode);
        std::uint8_t unused = 0;
        std::uint8_t& flag = descending != nullptr ? *descending : unused;
        if (!rows->sort(plan, flag != 0, options)) {
            return 0;
        }
        if (plan) {
            flag = flag != 0 ? 0 : 1;
        }
        *arrayOut = rows.release();
    } catch (const std::bad_alloc&) {
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    return 1;
}

VIMO_EXPORT std::uint8_t bReMakeLST(WorkList* list, WorkList* mirror, SortArray** arrayAddress,
                                    std::int32_t keyColumns, std::int32_t* code,
                                    ListOptions* options) {
    const auto* rows =
        arrayAddress != nullptr ? dynamic_cast<const SortedRows*>(*arrayAddress) : nullptr;
    if (list == nullptr || rows == nullptr) {
        setCode(code, vimo::kOutOfMemory);
        return 0;
    }
    const bool descend = options != nullptr && options->descend == 1;
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->deleteAll();
            target->setRedraw(false);
        }
    }
    SizeTextCache sizeTexts;
    bool cancelled = false;
    for (std::uint32_t position = 0; position < rows->size(); ++position) {
        if (isCancelled(options)) {
            cancelled = true;
            break;
        }
        writeRow(*list, mirror, *rows, position, keyColumns != 0, descend, sizeTexts);
    }
    for (WorkList* target : {list, mirror}) {
        if (target != nullptr) {
            target->setRedraw(true);
        }
    }
    return cancelled ? 0 : 1;
}
