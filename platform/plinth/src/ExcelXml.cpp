/*
 * Parses the XML parts of a workbook with Expat and resolves the part names that link them. Each
 * public parse function sets up an XmlHandler for its kind of part and hands it to parseXml, whose
 * callbacks forward elements and text to it. A handler refuses a part by returning false, which
 * stops the parser and fails the call. Results go straight into the caller's containers, so after
 * a failure these may be partly filled and should be dropped. The handlers charge what they store
 * to the shared DecodeBudget.
 */
#include "Excel_p.h"

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Public {
namespace Plinth {
namespace Excel {

namespace {

// Spreadsheet grid limits: 1048576 rows, 16384 columns (A to XFD).
constexpr unsigned MaxRows = 1048576;
constexpr unsigned MaxCols = 16384;

// Parts are matched by local names, so that any namespace prefix (and the strict
// schema's other namespace URIs) reads the same.
const char* localName(const char* name) {
	const char* colon = std::strrchr(name, ':');
	return colon != nullptr ? colon + 1 : name;
}

// Expat passes names and values in turn, ended by a null. Matching local names lets "id" find
// "r:id".
const char* attribute(const char** attributes, const char* name) {
	for (size_t i = 0; attributes[i] != nullptr; i += 2) {
		if (std::strcmp(localName(attributes[i]), name) == 0) return attributes[i + 1];
	}
	return nullptr;
}

class XmlHandler {
public:
	virtual ~XmlHandler() {}
	// false refuses the part.
	virtual bool start(const char* name, const char** attributes) = 0;
	virtual bool end(const char* name) = 0;
	// Ignored by default; only handlers that need character data override it.
	virtual void text(const char* data, int length) {
		(void)data;
		(void)length;
	}
};

// Lives on the stack of parseXml and is what Expat hands to each callback as user data.
struct ParseState {
	XML_Parser parser;
	XmlHandler* handler;
	bool refused;
};

void stop(ParseState* state) {
	// Recorded separately, so that the refusal counts whatever status the parser returns.
	state->refused = true;
	XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
	ParseState* state = static_cast<ParseState*>(userData);
	if (!state->handler->start(localName(name), attributes)) stop(state);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
	ParseState* state = static_cast<ParseState*>(userData);
	if (!state->handler->end(localName(name))) stop(state);
}

void XMLCALL onText(void* userData, const XML_Char* data, int length) {
	ParseState* state = static_cast<ParseState*>(userData);
	state->handler->text(data, length);
}

// Workbook parts never carry a document type; refusing one keeps entity expansion
// (and its memory blow-ups) out entirely.
void XMLCALL onDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
	stop(static_cast<ParseState*>(userData));
}

bool parseXml(const std::string& xml, XmlHandler& handler) {
	// XML_Parse takes its length as an int; a larger size would be cut by the cast below.
	if (xml.size() > static_cast<size_t>(INT_MAX)) return false;
	XML_Parser parser = XML_ParserCreate(nullptr);
	if (parser == nullptr) return false;
	ParseState state{parser, &handler, false};
	XML_SetUserData(parser, &state);
	XML_SetElementHandler(parser, onStart, onEnd);
	XML_SetCharacterDataHandler(parser, onText);
	XML_SetStartDoctypeDeclHandler(parser, onDoctype);
	// XML_TRUE marks this as the last piece of input, so a document that breaks off early is an
	// error.
	XML_Status status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
	XML_ParserFree(parser);
	return status == XML_STATUS_OK && !state.refused;
}

// Takes plain digits only: no sign, space or empty text. Nineteen digits always fit, since
// 9999999999999999999 is below 2 to the power of 64, so the loop needs no overflow check. On
// failure number may hold a partial value.
bool parseUnsigned(const std::string& text, unsigned long long& number) {
	if (text.empty() || text.size() > 19) return false;
	number = 0;
	for (char c : text) {
		if (c < '0' || c > '9') return false;
		number = number * 10 + static_cast<unsigned>(c - '0');
	}
	return true;
}

// Keeps the trailing slash: "xl/workbook.xml" gives "xl/", and a name without a folder gives an
// empty string.
std::string folderOf(const std::string& part) {
	size_t slash = part.find_last_of('/');
	return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

class RelationshipsHandler : public XmlHandler {
public:
	RelationshipsHandler(const std::string& sourcePart, Relationships& relationships, DecodeBudget& budget)
		: sourcePart_(sourcePart), relationships_(relationships), budget_(budget) {}

	bool start(const char* name, const char** attributes) override {
		if (std::strcmp(name, "Relationship") != 0) return true;
		// Each relationship is charged even though it brings no cell text, which bounds how many a
		// part can add.
		if (!budget_.take(0)) return false;
		const char* id = attribute(attributes, "Id");
		const char* type = attribute(attributes, "Type");
		const char* target = attribute(attributes, "Target");
		const char* mode = attribute(attributes, "TargetMode");
		if (id == nullptr || target == nullptr) return false;
		Relationship relationship;
		relationship.type = type != nullptr ? type : "";
		// An external target is an address and not a part name, so it stays empty and is not
		// resolved.
		if (mode == nullptr || std::strcmp(mode, "External") != 0)
			relationship.target = resolveTarget(sourcePart_, target);
		// If an id occurs twice, the later relationship replaces the earlier one.
		relationships_[id] = relationship;
		return true;
	}
	bool end(const char*) override { return true; }

private:
	std::string sourcePart_;
	Relationships& relationships_;
	DecodeBudget& budget_;
};

class WorkbookHandler : public XmlHandler {
public:
	WorkbookHandler(std::vector<SheetEntry>& sheets, DecodeBudget& budget) : sheets_(sheets), budget_(budget) {}

	bool start(const char* name, const char** attributes) override {
		if (std::strcmp(name, "sheet") != 0) return true;
		if (!budget_.take(0)) return false;
		const char* sheetName = attribute(attributes, "name");
		const char* id = attribute(attributes, "id");
		// Without the id there is no way to find the sheet's part, so the workbook is refused; a
		// missing name merely becomes empty.
		if (id == nullptr) return false;
		sheets_.push_back(SheetEntry{sheetName != nullptr ? sheetName : "", id});
		return true;
	}
	bool end(const char*) override { return true; }

private:
	std::vector<SheetEntry>& sheets_;
	DecodeBudget& budget_;
};

// The text of a rich or plain string item (<si> or <is>): every <t> run, without the
// phonetic runs (<rPh>) that only annotate it.
class StringItemText {
public:
	// The object is reused from item to item, so everything left from the last one has to go.
	void begin() {
		text_.clear();
		inText_ = false;
		phoneticDepth_ = 0;
	}
	void start(const char* name) {
		// Counts depth so that text inside a phonetic run is skipped: runs "A", phonetic "b" and
		// "C" give "AC".
		if (std::strcmp(name, "rPh") == 0) ++phoneticDepth_;
		else if (std::strcmp(name, "t") == 0 && phoneticDepth_ == 0) inText_ = true;
	}
	void end(const char* name) {
		if (std::strcmp(name, "rPh") == 0 && phoneticDepth_ > 0) --phoneticDepth_;
		else if (std::strcmp(name, "t") == 0) inText_ = false;
	}
	void text(const char* data, int length) {
		// Appends, because Expat may deliver one stretch of text in several calls.
		if (inText_) text_.append(data, static_cast<size_t>(length));
	}
	const std::string& value() const { return text_; }

private:
	std::string text_;
	bool inText_ = false;
	int phoneticDepth_ = 0;
};

class SharedStringsHandler : public XmlHandler {
public:
	SharedStringsHandler(std::vector<std::string>& strings, DecodeBudget& budget) : strings_(strings), budget_(budget) {}

	bool start(const char* name, const char**) override {
		if (std::strcmp(name, "si") == 0) {
			// String items do not nest; a second start inside one would wipe the text collected so
			// far.
			if (inItem_) return false;
			inItem_ = true;
			item_.begin();
		} else if (inItem_) {
			item_.start(name);
		}
		return true;
	}
	bool end(const char* name) override {
		if (std::strcmp(name, "si") == 0) {
			if (!budget_.take(0)) return false;
			// Empty items are stored as well, since cells refer to strings by position and a gap
			// would shift the later ones.
			strings_.push_back(item_.value());
			inItem_ = false;
		} else if (inItem_) {
			item_.end(name);
		}
		return true;
	}
	void text(const char* data, int length) override {
		if (inItem_) item_.text(data, length);
	}

private:
	std::vector<std::string>& strings_;
	DecodeBudget& budget_;
	StringItemText item_;
	bool inItem_ = false;
};

// Walks rows and cells as a state machine. startRow and startCell fix the position, text gathers
// in value_ or item_, and the end of the cell calls storeCell. Elements outside the sheet data are
// ignored.
class SheetHandler : public XmlHandler {
public:
	SheetHandler(const std::vector<std::string>& sharedStrings, SheetData& sheet, DecodeBudget& budget)
		: sharedStrings_(sharedStrings), sheet_(sheet), budget_(budget) {}

	bool start(const char* name, const char** attributes) override {
		if (std::strcmp(name, "sheetData") == 0) {
			inSheetData_ = true;
			return true;
		}
		if (!inSheetData_) return true;
		if (inCell_) {
			// Inside an inline string, elements go to item_, so they are not taken for parts of
			// the cell.
			if (inInline_) {
				item_.start(name);
			} else if (std::strcmp(name, "v") == 0) {
				inValue_ = true;
				// Set by the element itself, so a value that is present but empty differs from no
				// value at all.
				hasValue_ = true;
			} else if (std::strcmp(name, "is") == 0) {
				inInline_ = true;
				hasInline_ = true;
				item_.begin();
			}
			return true;
		}
		if (std::strcmp(name, "row") == 0) return startRow(attributes);
		if (std::strcmp(name, "c") == 0) return startCell(attributes);
		return true;
	}

	bool end(const char* name) override {
		if (std::strcmp(name, "sheetData") == 0) {
			inSheetData_ = false;
			return true;
		}
		if (!inCell_) return true;
		if (inInline_) {
			// Only the end of the inline string leaves this state; other ends belong to its runs.
			if (std::strcmp(name, "is") == 0) inInline_ = false;
			else item_.end(name);
			return true;
		}
		if (std::strcmp(name, "v") == 0) {
			inValue_ = false;
			return true;
		}
		if (std::strcmp(name, "c") == 0) {
			inCell_ = false;
			return storeCell();
		}
		return true;
	}

	void text(const char* data, int length) override {
		if (inInline_) item_.text(data, length);
		else if (inValue_) value_.append(data, static_cast<size_t>(length));
	}

private:
	bool startRow(const char** attributes) {
		const char* reference = attribute(attributes, "r");
		// The row number is optional. Row "5" sets row_ to 4, and a following row without a number
		// gets 5.
		if (reference != nullptr) {
			unsigned long long number = 0;
			if (!parseUnsigned(reference, number) || number < 1 || number > MaxRows) return false;
			row_ = static_cast<unsigned>(number - 1);
		} else {
			row_ = rowSeen_ ? row_ + 1 : 0;
			if (row_ >= MaxRows) return false;
		}
		rowSeen_ = true;
		// Columns without a reference start again at 0 in each row.
		colSeen_ = false;
		return true;
	}

	bool startCell(const char** attributes) {
		// A cell outside a row has no position, so the sheet is refused.
		if (!rowSeen_) return false;
		const char* reference = attribute(attributes, "r");
		if (reference != nullptr) {
			unsigned row = 0;
			// The reference must agree with the enclosing row: "B3" is accepted only while row_ is
			// 2, and then sets col_ to 1.
			if (!parseCellReference(reference, row, col_) || row != row_) return false;
		} else {
			col_ = colSeen_ ? col_ + 1 : 0;
			if (col_ >= MaxCols) return false;
		}
		colSeen_ = true;
		const char* type = attribute(attributes, "t");
		// A cell without a type attribute is a number.
		type_ = type != nullptr ? type : "n";
		inCell_ = true;
		inValue_ = false;
		inInline_ = false;
		hasValue_ = false;
		hasInline_ = false;
		value_.clear();
		return true;
	}

	// Turns the collected text into a typed value. Returning true without storing skips the cell;
	// returning false refuses the whole sheet.
	bool storeCell() {
		Value value;
		size_t textBytes = 0;
		if (type_ == "inlineStr") {
			if (!hasInline_) return true;
			textBytes = item_.value().size();
			value = Value(item_.value());
		} else {
			// A cell without a value carries only formatting: it counts as absent.
			if (!hasValue_) return true;
			if (type_ == "s") {
				unsigned long long index = 0;
				// An index that is no number or lies past the table refuses the sheet, which also
				// keeps the lookup below in range.
				if (!parseUnsigned(value_, index) || index >= sharedStrings_.size()) return false;
				const std::string& text = sharedStrings_[static_cast<size_t>(index)];
				// Charged again for each cell that uses the string: 100 cells sharing a 1000-byte
				// string cost 100000 bytes.
				textBytes = text.size();
				value = Value(text);
			} else {
				// Counted as text: numbers and flags that do not read as such stay text.
				textBytes = value_.size();
				if (type_ == "b") {
					if (value_ == "1") value = Value(true);
					else if (value_ == "0") value = Value(false);
					else value = Value(value_);
				} else if (type_ == "n") {
					value = number(value_);
				} else {
					// "str" (a formula's text), "e" (an error such as #N/A), "d" (an ISO date).
					value = Value(value_);
				}
			}
		}
		// Asked before the cell is stored, so a cell over the limit never enters the sheet.
		if (!budget_.take(textBytes)) return false;
		// A position given twice keeps the later value.
		sheet_.cells[row_][col_] = value;
		// The counts are one past the highest index: a cell at B3 makes them at least 3 rows and 2
		// columns.
		if (row_ + 1 > sheet_.rowCount) sheet_.rowCount = row_ + 1;
		if (col_ + 1 > sheet_.colCount) sheet_.colCount = col_ + 1;
		return true;
	}

	// Tries an integer first and then a floating value, and each must use up the whole text. "42"
	// is an integer, while "1.5" stops strtoll at the point and becomes floating.
	static Value number(const std::string& text) {
		if (!text.empty()) {
			const char* begin = text.c_str();
			char* end = nullptr;
			// Both conversions report a value out of range through errno, which they do not clear
			// themselves. An integer too large for long long falls through to strtod, and "1e400"
			// stays text.
			errno = 0;
			long long integer = std::strtoll(begin, &end, 10);
			if (*end == '\0' && errno == 0) return Value(integer);
			errno = 0;
			double floating = std::strtod(begin, &end);
			if (*end == '\0' && errno == 0) return Value(floating);
		}
		return Value(text);
	}

	const std::vector<std::string>& sharedStrings_;
	SheetData& sheet_;
	DecodeBudget& budget_;
	bool inSheetData_ = false;
	bool rowSeen_ = false;
	bool colSeen_ = false;
	unsigned row_ = 0;
	unsigned col_ = 0;
	bool inCell_ = false;
	bool inValue_ = false;
	bool inInline_ = false;
	bool hasValue_ = false;
	bool hasInline_ = false;
	std::string type_;
	std::string value_;
	StringItemText item_;
};

}  // namespace

// Splits "AB12" into letters and digits and returns zero-based positions. A is 1, then 1 * 26 + 2
// = 28, so col is 27 and row is 11. Lower-case letters are refused, and row and col change only on
// success.
bool parseCellReference(const std::string& reference, unsigned& row, unsigned& col) {
	size_t i = 0;
	unsigned long long column = 0;
	while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
		column = column * 26 + static_cast<unsigned>(reference[i] - 'A' + 1);
		// Checked at each letter, so a long run of letters cannot overflow the sum.
		if (column > MaxCols) return false;
		++i;
	}
	// Absolute references ("$B$3") do not occur in cell positions.
	unsigned long long number = 0;
	if (i == 0 || !parseUnsigned(reference.substr(i), number) || number < 1 || number > MaxRows) return false;
	row = static_cast<unsigned>(number - 1);
	col = static_cast<unsigned>(column - 1);
	return true;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and an empty part gives the package's own
// "_rels/.rels".
std::string relationshipsPartOf(const std::string& part) {
	size_t slash = part.find_last_of('/');
	std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
	std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
	return folder + "_rels/" + file + ".rels";
}

// Turns a target into a part name without a leading slash. From "xl/worksheets/sheet1.xml",
// "../media/a.png" gives "xl/media/a.png", while "/xl/styles.xml" is taken from the package root.
std::string resolveTarget(const std::string& sourcePart, const std::string& target) {
	if (target.empty()) return std::string();
	std::string path = target[0] == '/' ? target.substr(1) : folderOf(sourcePart) + target;
	std::vector<std::string> names;
	size_t begin = 0;
	while (begin <= path.size()) {
		size_t slash = path.find('/', begin);
		if (slash == std::string::npos) slash = path.size();
		std::string name = path.substr(begin, slash - begin);
		if (name == "..") {
			// A path that climbs above the package root names no part; the empty result says so.
			if (names.empty()) return std::string();
			names.pop_back();
		} else if (!name.empty() && name != ".") {
			names.push_back(name);
		}
		// After the last name this passes path.size(), which ends the loop.
		begin = slash + 1;
	}
	std::string resolved;
	for (const std::string& name : names) {
		if (!resolved.empty()) resolved += '/';
		resolved += name;
	}
	return resolved;
}

// sourcePart is the part that owns the relationships, not the relationships part itself, because
// relative targets start from the owner's folder.
bool parseRelationships(const std::string& xml, const std::string& sourcePart, Relationships& relationships,
						DecodeBudget& budget) {
	RelationshipsHandler handler(sourcePart, relationships, budget);
	return parseXml(xml, handler);
}

bool parseWorkbook(const std::string& xml, std::vector<SheetEntry>& sheets, DecodeBudget& budget) {
	WorkbookHandler handler(sheets, budget);
	return parseXml(xml, handler);
}

bool parseSharedStrings(const std::string& xml, std::vector<std::string>& strings, DecodeBudget& budget) {
	SharedStringsHandler handler(strings, budget);
	return parseXml(xml, handler);
}

// The shared strings must be parsed before this call, as cells copy their text from the table
// while the sheet is read.
bool parseSheet(const std::string& xml, const std::vector<std::string>& sharedStrings, SheetData& sheet,
				DecodeBudget& budget) {
	SheetHandler handler(sharedStrings, sheet, budget);
	return parseXml(xml, handler);
}

}  // namespace Excel
}  // namespace Plinth
}  // namespace Public
