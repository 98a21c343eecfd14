/*
 * Builds the data files of two made-up companies in a folder and returns, as a DemoCompany, what
 * was written: each file with its fate, field positions and records in use, and the confidential
 * values with their file offsets. WriteDemoCompany takes its texts from small fixed tables through
 * DemoText, so its output is the same at every run; WriteRealisticCompany draws them from a seeded
 * generator through RealRecord and RealText, up to a wanted size. In both, a record is built in
 * layers that overwrite each other: background bytes, then keys, then the rule fields, so the
 * order of these steps matters. The two writer classes share the helpers for text, integers, blank
 * keys and kept values. Each collects its results in one DemoCompany, which Take() hands over
 * after the last file.
 */
#include "cli/demo_company.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "datafiles/company_record.h"
#include "datafiles/datafiles.h"
#include "platform/coding.h"
#include "platform/env.h"
#include "platform/error.h"
#include "scrub/record_scrub.h"

namespace karvex::cli {
namespace {

// Made-up people, businesses and banks. Telephone numbers are in the 555-01xx block kept for
// fiction, social security numbers start with 9 (never issued), card numbers are the card
// networks' published test numbers, e-mail domains are example domains.
struct Person {
  const char* first;
  const char* middle;
  const char* last;
  const char* street;
  const char* city;
  const char* state;
  const char* zip;
  // The first three digits of a telephone number; Phone() adds the rest from the record's index
  // and salt.
  const char* area;
  const char* ssn;
  // Six digits, MMDDYY, without separators, as the birth date field holds them.
  const char* birth;
  const char* card;
};

// The code picks an entry with `% 4`, here and in the two tables below: a fifth entry would stay
// unused and a removed one would be read past the end. The third first name is split into two
// literals because a hex escape takes every hex digit that follows: "\xE9e" would be read as one
// escape. The byte E9 is an accented e in Latin-1, so this name also tests text that is not ASCII.
constexpr Person kPeople[] = {
    {"Harriet", "J", "Okonkwo", "1427 Larkspur Lane", "Millbrook", "OH", "43085-2210", "614",
     "900-12-3456", "031585", "4242424242424242"},
    {"Tomasz", "A", "Wierzbicki", "88 Quarry Hill Road", "Fenwick", "PA", "17051", "717",
     "912-34-5678", "110972", "5105105105105100"},
    {"Ren\xE9"
     "e",
     "M", "Delacroix", "302 Orchard Court", "Baysville", "WI", "53711", "608", "923-45-6789",
     "070488", "378734493671000"},
    {"Marcus", "T", "Abernathy", "5100 Old Mill Pike", "Cedar Ridge", "TX", "75034", "972",
     "934-56-7890", "121261", "6011111111111117"},
};

// Serves for customers and vendors, for banks and for the company itself, so that one set of value
// rows covers all of them.
struct Business {
  const char* name;
  const char* contact;
  const char* street;
  const char* suite;
  const char* city;
  const char* state;
  const char* zip;
  const char* area;
  // A whole address. Person has no such field; a person's address is put together from the names.
  const char* mail;
};

// DemoRecord also gives one of these to a record about a person, so a row that needs a business or
// a contact finds one there too.
constexpr Business kBusinesses[] = {
    {"Bluefin Marine Supply", "Dana Whitcombe", "2200 Harbor Point Drive", "Suite 210",
     "Port Ellery", "ME", "04011", "207", "dana@bluefin.example.com"},
    {"Copperline Electric Co", "Luis Ferreira", "75 Foundry Street", "Building C", "Ashgrove", "NC",
     "27511", "919", "luis.f@copperline.example.net"},
    {"Hollis & Grange Bakery", "Priya Ramaswamy", "19 Mercer Square", "PO Box 4471", "Lindenfield",
     "IA", "50266", "515", "priya@hollisgrange.example.org"},
    {"Northwind Tile Works", "Gideon Marsh", "640 Kiln Road", "Unit 12", "Red Brook", "CO", "80221",
     "303", "gmarsh@northwindtile.example.com"},
};

// Must keep four entries, as the index is taken modulo 4.
constexpr Business kBanks[] = {
    {"First Prairie Savings Bank", "Ellen Castellanos", "1 Commerce Plaza", "Floor 3", "Millbrook",
     "OH", "43085", "614", "treasury@firstprairie.example.com"},
    {"Lakeshore Community Credit Union", "Raymond Oduya", "900 Shoreline Blvd", "Branch 7",
     "Fenwick", "PA", "17051", "717", "ach@lakeshorecu.example.org"},
    {"Granite State Trust", "Noor Haddad", "45 Ledge Street", "Lower Level", "Baysville", "WI",
     "53711", "608", "ops@granitetrust.example.net"},
    {"Canyon Federal Bank", "Wes Tanaka", "3 Mesa Center", "Suite 1", "Cedar Ridge", "TX", "75034",
     "972", "wires@canyonfed.example.com"},
};

// The demo company's own details.
constexpr Business kOwnCompany = {"Demo Company",
                                  "Alma Vasquez-Reed",
                                  "4100 Founders Way",
                                  "Suite 500",
                                  "Westerly Falls",
                                  "OH",
                                  "43230",
                                  "614",
                                  "alma.reed@democompany.example.com"};

// Selects the table that DemoRecord::b refers to. In the realistic half it matters only whether
// the subject is a person: RealText treats the other three alike.
enum class Subject { kPerson, kBusiness, kBank, kCompany };

// The depreciation file's assets.
constexpr const char* kAssets[] = {
    "Walk-in freezer serial WF88213", "Ford Transit VIN 1FTBW3XM5HKA2",
    "Konica C558 copier lease 4471", "Forklift Toyota 8FGCU25 SN2209"};

// The cast to unsigned char is needed: std::tolower is undefined for a negative value, which a
// byte such as E9 becomes where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// substr() stops at the end of `s`, so a text shorter than the prefix compares unequal and nothing
// is thrown.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Pads with zeros on the left but does not cut: Digits(7, 2) is "07" and Digits(123, 2) is "123".
// Numbers must not be negative, as the zeros would land before the minus sign.
std::string Digits(int n, int width) {
  std::string s = std::to_string(n);
  // The test also protects the subtraction, whose result is turned into an unsigned count: without
  // it a number longer than the width would ask for a huge run of zeros.
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// What a value of the table is made from: the k-th record in use (k from 0) of a file about a
// person, a business, a bank or the company itself; `salt` varies numbers between fields of
// one record.
struct DemoRecord {
  // `p` is bound for every subject, not only for a person, so no row needs to check before it
  // reads `p` or `b`. With k = 5 the entry is number 1 of its table. k must not be negative, since
  // `%` would then give a negative index. The branches of the conditional are all constant
  // Business objects, so `b` refers to the table entry itself and not to a copy.
  DemoRecord(Subject subject, int k, int salt)
      : p(kPeople[k % 4]),
        b(subject == Subject::kBank      ? kBanks[k % 4]
          : subject == Subject::kCompany ? kOwnCompany
                                         : kBusinesses[k % 4]),
        person(subject == Subject::kPerson),
        k(k),
        salt(salt) {}

  std::string PersonName() const { return std::string(p.first) + " " + p.last; }
  // The remainder keeps the last two digits between 00 and 99, inside the fiction block. For k =
  // 2, salt = 5 and area "614": 2 * 7 + 5 * 3 = 29, so "614-555-0129". The salt makes a record's
  // telephone and fax numbers differ.
  std::string Phone(const char* area) const {
    return std::string(area) + "-555-01" + Digits((k * 7 + salt * 3) % 100, 2);
  }
  std::string City() const { return person ? p.city : b.city; }
  std::string State() const { return person ? p.state : b.state; }
  std::string Zip() const { return person ? p.zip : b.zip; }
  std::string Street() const { return person ? p.street : b.street; }
  // Nine digits in all. For k = 1 and salt = 2: 71923280 + 1111 + 34 = 71924425, so "071924425".
  std::string Routing() const { return "0" + Digits(71923280 + k * 1111 + salt * 17, 8); }
  // Eleven digits in all, because the number is padded to nine: k = 0 and salt = 0 give
  // "44001877236".
  std::string Account() const { return "44" + Digits(1877236 + k * 90211 + salt * 313, 9); }
  // The place among the records in use, counted from 1: "01" for k = 0. It is not the record
  // number in the file, which also counts the records with a blank key.
  std::string Seq() const { return Digits(k + 1, 2); }

  // These two refer to tables that live as long as the program, so a DemoRecord may be a
  // short-lived local.
  const Person& p;
  const Business& b;
  bool person;
  int k;
  // Numbers the text fields of a record from 0. Values that leave it out are equal in every field
  // of the record that their row picks.
  int salt;
};

// A named function because two rows use it: "memo" is matched as a prefix and "comments" as a
// whole name, and one row has only one way of matching.
std::string CreditHoldNote(const DemoRecord& r) {
  return std::string("Credit hold lifted by ") + r.b.contact + " on 03/" + r.Seq();
}

// How a row of the value table picks rule fields (names in lower case, alternatives split by
// "|"): the whole name, its start, or a part of it.
enum class Pick { kName, kPrefix, kPart };

// `value` is a plain function pointer, so the lambdas in the table may not capture anything. Its
// return type must match exactly, which is why a lambda whose body yields a `const char*` spells
// out `-> std::string`.
struct DemoValueRow {
  Pick pick;
  std::string_view names;
  std::string (*value)(const DemoRecord& r);
};

// Tried from top to bottom; the first row that picks the field gives its value. A whole name
// stands before a part that it also holds ("stateid" before "state").
constexpr DemoValueRow kDemoValues[] = {
    {Pick::kName, "lastname", [](const DemoRecord& r) -> std::string { return r.p.last; }},
    {Pick::kName, "firstname", [](const DemoRecord& r) -> std::string { return r.p.first; }},
    {Pick::kName, "middleinit", [](const DemoRecord& r) -> std::string { return r.p.middle; }},
    {Pick::kName, "socsecnum", [](const DemoRecord& r) -> std::string { return r.p.ssn; }},
    {Pick::kName, "birthdate", [](const DemoRecord& r) -> std::string { return r.p.birth; }},
    {Pick::kName, "ccnum", [](const DemoRecord& r) -> std::string { return r.p.card; }},
    {Pick::kName, "ccname|ddacctname", [](const DemoRecord& r) { return r.PersonName(); }},
    {Pick::kName, "ccexpdate",
     [](const DemoRecord& r) { return Digits(1 + (r.k * 5) % 12, 2) + "29"; }},
    {Pick::kName, "ccauth",
     [](const DemoRecord& r) { return "A" + Digits(70213 + r.k * 4411, 5); }},
    {Pick::kName, "ddchecksav",
     [](const DemoRecord& r) -> std::string { return r.k % 2 == 0 ? "C" : "S"; }},
    {Pick::kName, "ddprenotedate",
     [](const DemoRecord& r) { return "01" + Digits(10 + r.k, 2) + "04"; }},
    {Pick::kName, "ddfirstdepdate",
     [](const DemoRecord& r) { return "02" + Digits(14 + r.k, 2) + "04"; }},
    {Pick::kPrefix, "miscsuta",
     [](const DemoRecord& r) { return r.State() + "-" + Digits(551020 + r.k * 37 + r.salt, 7); }},
    {Pick::kName, "name",
     [](const DemoRecord& r) { return r.person ? r.PersonName() : std::string(r.b.name); }},
    {Pick::kName, "dba", [](const DemoRecord& r) { return std::string(r.b.name) + " Outfitters"; }},
    {Pick::kName, "eftcompanyname",
     [](const DemoRecord&) -> std::string { return "DEMO COMPANY INC"; }},
    {Pick::kName, "coname|origname",
     [](const DemoRecord&) -> std::string { return kOwnCompany.name; }},
    {Pick::kName, "destname|name1|custname|vendorname1",
     [](const DemoRecord& r) -> std::string { return r.b.name; }},
    {Pick::kName, "name2|vendorname2",
     [](const DemoRecord& r) { return std::string("c/o ") + r.b.contact; }},
    {Pick::kName, "shipname|shiptoname",
     [](const DemoRecord& r) { return std::string(r.b.name) + " Receiving"; }},
    {Pick::kName, "contact|contactname",
     [](const DemoRecord& r) { return r.person ? r.PersonName() : std::string(r.b.contact); }},
    {Pick::kName, "remitto1",
     [](const DemoRecord& r) { return std::string(r.b.name) + " Lockbox"; }},
    {Pick::kName, "remitto2",
     [](const DemoRecord& r) { return "Lockbox " + Digits(20931 + r.k, 5); }},
    {Pick::kName, "remitto3", [](const DemoRecord& r) -> std::string { return r.b.street; }},
    {Pick::kName, "remitto4|citystatezip",
     [](const DemoRecord& r) { return std::string(r.b.city) + ", " + r.b.state + " " + r.b.zip; }},
    {Pick::kName, "cocsz",
     [](const DemoRecord&) {
       // The first operand has to be a std::string, since two `const char*` cannot be added. The
       // value ignores the record: it is the company's own town whatever the file is about.
       return std::string(kOwnCompany.city) + ", " + kOwnCompany.state + " " + kOwnCompany.zip;
     }},
    {Pick::kName, "coaddress", [](const DemoRecord&) -> std::string { return kOwnCompany.street; }},
    {Pick::kName, "cophone", [](const DemoRecord& r) { return r.Phone(kOwnCompany.area); }},
    {Pick::kPart, "fax|phone",
     [](const DemoRecord& r) { return r.Phone(r.person ? r.p.area : r.b.area); }},
    {Pick::kPart, "email",
     [](const DemoRecord& r) {
       return r.person ? Lower(r.p.first) + "." + Lower(r.p.last) + "@mail.example.com"
                       : std::string(r.b.mail);
     }},
    {Pick::kName, "addr2|custaddr2|shipaddr2|shiptoaddress2",
     [](const DemoRecord& r) {
       // "Apt 3B" for k = 0. This row has to stand before the one for the part "addr", which would
       // also pick these names and put the street in the second address line.
       return r.person ? "Apt " + Digits(3 + r.k, 1) + "B" : std::string(r.b.suite);
     }},
    {Pick::kPart, "addr", [](const DemoRecord& r) { return r.Street(); }},
    {Pick::kPart, "city", [](const DemoRecord& r) { return r.City(); }},
    {Pick::kName, "oldstateid|stateid",
     [](const DemoRecord& r) { return r.State() + "-" + Digits(88120437 + r.k * 991, 8); }},
    {Pick::kPart, "state", [](const DemoRecord& r) { return r.State(); }},
    {Pick::kPart, "zip", [](const DemoRecord& r) { return r.Zip(); }},
    {Pick::kName, "federalid|fedid|eftfedid",
     [](const DemoRecord& r) {
       // Two digits, a dash and seven digits: "91-3344556" for k = 0, "92-3345569" for k = 1. The
       // single digit from k keeps this form only up to k = 8; the plans in WriteDemoCompany use k
       // up to 3.
       return "9" + Digits(1 + r.k, 1) + "-" + Digits(3344556 + r.k * 1013, 7);
     }},
    {Pick::kName, "taxid|taxidnum",
     [](const DemoRecord& r) {
       // Starts at "94-7712093" for k = 0. The form stays two digits, dash, seven digits up to k =
       // 5.
       return "9" + Digits(4 + r.k, 1) + "-" + Digits(7712093 + r.k * 77, 7);
     }},
    {Pick::kName, "taxverifnum", [](const DemoRecord& r) { return "V" + Digits(88213 + r.k, 5); }},
    {Pick::kName, "eftbankid", [](const DemoRecord& r) { return "0" + Digits(41215663 + r.k, 9); }},
    {Pick::kName, "routing",
     [](const DemoRecord& r) { return "Dock " + Digits(r.k + 4, 1) + " via Route 9"; }},
    {Pick::kPart, "routing", [](const DemoRecord& r) { return r.Routing(); }},
    {Pick::kName, "micrababank", [](const DemoRecord& r) { return "ABA " + r.Routing(); }},
    {Pick::kPart, "acct|account", [](const DemoRecord& r) { return r.Account(); }},
    {Pick::kName, "eftpath", [](const DemoRecord&) -> std::string { return "C:\\ACH\\DEMOPAY"; }},
    {Pick::kName, "pmupsshipperid", [](const DemoRecord&) -> std::string { return "9X47K2R"; }},
    {Pick::kPrefix, "arshipid",
     [](const DemoRecord& r) { return "1ZDM" + Digits(401 + r.salt, 4) + "US"; }},
    {Pick::kPrefix, "arbarcodeid",
     [](const DemoRecord& r) { return "BC-DEMO-" + Digits(770011 + r.salt, 6); }},
    {Pick::kName, "text",
     [](const DemoRecord& r) {
       // A name inside running text, which has to be found without a field of its own. The gate
       // code ends in the record's sequence: "4401" for k = 0.
       return std::string("Call ") + r.b.contact + " before delivery, gate code 44" + r.Seq();
     }},
    {Pick::kPrefix, "notes",
     [](const DemoRecord& r) {
       // The prefix lets this row serve several fields whose names start with "notes"; within one
       // record they all get the same text, since the salt is not used.
       return std::string("Deliver to side door, ask for ") + r.b.contact;
     }},
    {Pick::kPrefix, "memo", CreditHoldNote},
    {Pick::kName, "comments", CreditHoldNote},
    {Pick::kName, "enteredby", [](const DemoRecord& r) { return "HJO" + r.Seq(); }},
    {Pick::kName, "custpo|ponumber",
     [](const DemoRecord& r) { return "PO" + Digits(58213 + r.k * 7, 5); }},
    {Pick::kName, "fobpoint",
     [](const DemoRecord& r) { return std::string("Origin ") + r.b.city; }},
    {Pick::kName, "shipvia", [](const DemoRecord& r) { return "Blue Ridge Freight " + r.Seq(); }},
    {Pick::kPrefix, "desc",
     [](const DemoRecord& r) { return std::string(kAssets[(r.k + r.salt) % 4]); }},
    {Pick::kName, "aid",
     [](const DemoRecord& r) {
       // The state comes from the people table even in a file about businesses. For k = 1: 4410228
       // + 31, so "PA-4410259-0".
       return std::string(r.p.state) + "-" + Digits(4410228 + r.k * 31, 7) + "-0";
     }},
};

// Walks through the alternatives of `names` and stops at the first that matches. `field` must
// already be in lower case. An empty alternative, as a doubled or trailing "|" would make, matches
// every field in a prefix or part row.
bool Picks(const DemoValueRow& row, std::string_view field) {
  // After the last alternative `start` is size() + 1, which ends the loop. For "fax|phone" it runs
  // 0, 4, 10, and 10 is past the size of 9.
  for (size_t start = 0; start <= row.names.size();) {
    // find() gives npos when no bar is left; min() turns that into the end of the text, so the
    // last alternative is cut out like the others.
    const size_t bar = std::min(row.names.find('|', start), row.names.size());
    const std::string_view name = row.names.substr(start, bar - start);
    switch (row.pick) {
      case Pick::kName:
        if (field == name) return true;
        break;
      case Pick::kPrefix:
        if (StartsWith(field, name)) return true;
        break;
      case Pick::kPart:
        if (Contains(field, name)) return true;
        break;
    }
    start = bar + 1;
  }
  return false;
}

// The made-up value of rule field `field_name` for the k-th record in use (k from 0) of a file
// about `subject`; a field no row picks gets "Demo", its name and the record's number.
std::string DemoText(Subject subject, std::string_view field_name, int k, int salt) {
  // The table holds lower-case names, so the field name is folded once here and not in every
  // comparison.
  const std::string f = Lower(field_name);
  const DemoRecord record(subject, k, salt);
  for (const DemoValueRow& row : kDemoValues) {
    if (Picks(row, f)) return row.value(record);
  }
  // Keeps the field name in the caller's spelling, not the lower-case copy, so a value in a file
  // shows which rule field it belongs to.
  return "Demo " + std::string(field_name) + " " + record.Seq();
}

// A byte pattern for everything the demo does not set explicitly: it makes every byte of a
// record distinct from a neighbour's, so that a scrub writing one byte too far shows.
uint8_t Filler(uint32_t record, uint32_t offset, uint32_t salt) {
  // One step in `offset` moves the value by 37 modulo 251, which is never zero, so neighbours
  // differ; as 251 is prime, the pattern repeats only after 251 bytes. With record 1 and salt 0,
  // offset 0 gives 18 and offset 1 gives 55. The arithmetic is unsigned, so large offsets wrap
  // without undefined behaviour.
  return static_cast<uint8_t>((offset * 37u + record * 11u + salt * 101u + 7u) % 251u);
}

// Writes exactly `width` bytes: a longer text is cut and a shorter one padded with spaces, so "OH"
// in a width of 5 becomes "OH" and three spaces. The bounds are not checked here; the caller must
// give a range inside `image`.
void PutText(std::string& image, uint64_t at, uint32_t width, std::string_view text) {
  for (uint32_t i = 0; i < width; ++i) image[at + i] = i < text.size() ? text[i] : ' ';
}

template <typename Int>
void PutInt(std::string& image, uint64_t at, Int value) {
  // The number of bytes comes from the template argument, which is why the callers name it:
  // PutInt<int16_t> stores two bytes even when it is passed a plain int.
  EncodeInteger(image.data() + at, sizeof(Int), value);
}

// The comparison is case-sensitive and the first field of that name wins. The result points into
// `layout` and is null when there is no such field.
const FieldSpec* FindField(const RecordLayout& layout, std::string_view name) {
  for (const FieldSpec& f : layout.fields) {
    if (f.rule_name == name) return &f;
  }
  return nullptr;
}

// Partial overlap is enough; the range need not lie wholly inside a field. With a field at bytes
// 10 to 14, a range from 14 counts and one from 15 does not.
bool InsideAnyField(const RecordLayout& layout, uint32_t offset, uint32_t width) {
  for (const FieldSpec& f : layout.fields) {
    if (offset < f.offset + f.width && f.offset < offset + width) return true;
  }
  return false;
}

// One record file of the demo: its layout and which of its records are in use.
// Makes `record` one that every in-use test of its layout refuses: the tested texts blank,
// the customer's key, contact and name too, the depreciation record's binary asset number 0.
void BlankKey(const RecordLayout& layout, char* record) {
  // Spaces are written for the checks that read a number as well; no text of a key remains.
  for (const InUseCheck& c : layout.in_use) std::memset(record + c.offset, ' ', c.width);
  // Layouts are told apart by their address, so this works with the shared layout object and not
  // with a copy of it.
  if (&layout == &kCustLayout) {
    // The same ten bytes that receive the customer number when the record is in use.
    std::memset(record, ' ', 10);
    for (std::string_view name : {"Contact", "Name"}) {
      // A layout without this field is passed over instead of being an error.
      if (const FieldSpec* f = FindField(layout, name)) {
        std::memset(record + f->offset, ' ', f->width);
      }
    }
  }
  // The two bytes hold a binary number, for which spaces would not be zero. This comes after the
  // loop, so the zero stands even if a check covers the same bytes. Records in use get a number
  // above zero here.
  if (&layout == &kDepreciationLayout) std::memset(record, 0, 2);
}

// Keeps a confidential value written into a company file, trimmed of its padding; a blank
// one is no value.
void KeepValue(DemoCompany& company, const std::string& file, uint32_t record,
               std::string_view field, uint64_t offset, const std::string& value) {
  // Only trailing spaces are removed; leading ones belong to the value. A text of nothing but
  // spaces becomes empty and is dropped, since searching for it would match anywhere.
  std::string trimmed = value;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty()) return;
  // The offset counts from the start of the file, not of the record, so a reader can go straight
  // to the bytes.
  company.values.push_back({file, record, std::string(field), offset, trimmed});
}

// Writes a company file whole.
void WriteDemoFile(const std::string& path, const std::string& image) {
  // The unique_ptr owns the open file, and it is released when the function returns.
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kCreate);
  file->WriteAt(0, image.data(), image.size());
}

// One row of the fixed company: which file to write, with which layout, about whom, and how many
// records.
struct RecordFilePlan {
  const char* base_name;
  // Must point at the shared layout object, as the special cases for customers and depreciation
  // compare addresses.
  const RecordLayout* layout;
  Subject subject;
  std::string_view records;  // one letter per record: 'u' in use, 'b' blank key
};

// Writes the small fixed company. Each of its public Write methods builds one file in memory,
// writes it and adds one entry to `company_`, so the entries stand in the order of the calls.
class DemoWriter {
 public:
  // File names are appended to `folder` as they are, so it must end with a path separator.
  explicit DemoWriter(std::string folder) : folder_(std::move(folder)) {}

  // `salt` affects the filler bytes only; the field values have a salt of their own that starts
  // again in each record. Files about the same kind of subject therefore repeat the same people or
  // businesses.
  void WriteRecordFile(const RecordFilePlan& plan, uint32_t salt) {
    const RecordLayout& layout = *plan.layout;
    const uint32_t length = layout.record_length;
    DemoFile file;
    file.name = std::string(plan.base_name) + "." + std::string(kDemoCompanyID);
    file.fate = DemoFate::kScrubbed;
    file.record_length = length;
    file.record_count = static_cast<uint32_t>(plan.records.size());
    for (const FieldSpec& f : layout.fields) file.fields.push_back({f.offset, f.width});

    // One factor is widened first so that the product is computed in size_t. The image holds whole
    // records without a header.
    std::string image(static_cast<size_t>(length) * plan.records.size(), '\0');
    int k = 0;
    for (uint32_t index = 0; index < plan.records.size(); ++index) {
      // Records are numbered from 1 in the results, while the image is indexed from 0.
      const uint32_t number = index + 1;
      const uint64_t base = static_cast<uint64_t>(index) * length;
      // The filler covers the whole record first; whatever the later steps leave alone keeps this
      // pattern and can be checked afterwards.
      for (uint32_t i = 0; i < length; ++i) image[base + i] = Filler(number, i, salt);
      if (plan.records[index] == 'u') {
        // `k` moves on only for a record in use. With the plan "uubu", records 1, 2 and 4 get k =
        // 0, 1 and 2, so the sequence in their texts has no gap.
        FillInUse(layout, plan, file, image, base, number, k++);
        file.in_use.push_back(number);
      } else {
        // The rest of an unused record keeps its filler, and it is not listed in `in_use`.
        BlankKey(layout, image.data() + base);
      }
    }
    Write(file.name, image);
    // The move has to be last, because Write still needs file.name.
    company_.files.push_back(std::move(file));
  }

  // Writes a file that is a single record: filler, then the layout's fields, then the fixed items,
  // which lie on top of whatever came before.
  void WriteCompanyFile() {
    const RecordLayout& layout = kCompanyLayout;
    const std::string name = "COMPANY." + std::string(kDemoCompanyID);
    std::string image(company_record::kLength, '\0');
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = Filler(1, i, 3);
    // One record, number 1, in use. The list of fields starts empty and is filled in the loop
    // below.
    DemoFile file{name, DemoFate::kScrubbed, company_record::kLength, 1, {1}, {}};
    int salt = 0;
    for (const FieldSpec& f : layout.fields) {
      file.fields.push_back({f.offset, f.width});
      // A binary type number, not a confidential text: its position is listed, but no value is
      // kept and no salt is used up.
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, f.offset, 1);
        continue;
      }
      // The company name is the constant from the header, not the one from the "name" row, which
      // would give the name in kOwnCompany.
      const std::string value = f.rule_name == "Name"
                                    ? std::string(kDemoCompanyName)
                                    : DemoText(Subject::kCompany, f.rule_name, 0, salt);
      ++salt;
      PutText(image, f.offset, f.width, value);
      // What is kept is cut to the field's width, because PutText writes no more than that; a
      // search for the full text would miss a value that was cut.
      Record(name, 1, f.rule_name, f.offset, value.substr(0, f.width));
    }
    PutText(image, company_record::kChar1.offset, company_record::kChar1.width, "Y");
    PutInt<int64_t>(image, company_record::kVersion.offset, kDemoCompanyVersion);
    // MMDDYY, like the other dates. The number of entries, the loop bound below and the places
    // read from kListedDates have to agree.
    static constexpr const char* kDates[8] = {"010104", "123103", "070103", "063004",
                                              "033104", "022904", "120103", "011504"};
    for (int i = 0; i < 8; ++i) {
      PutText(image, company_record::kListedDates[i], company_record::kDateWidth, kDates[i]);
    }
    Write(name, image);
    company_.files.push_back(std::move(file));
  }

  // Writes a file with no rule fields that must survive unchanged, so its entry carries neither
  // fields nor records.
  void WriteSecondCompanyFile() {
    const std::string name = "COMPANY2." + std::string(kDemoCompanyID);
    // Exactly filled by the loop: 50 dates of 6 bytes take 0 to 299, and 50 amounts of 8 bytes
    // take 300 to 699. That is why no filler is laid down first.
    std::string image(700, '\0');
    for (int k = 0; k < 50; ++k) {
      // Month-end dates of 2003 and 2004, then first days of the months.
      const int month = k % 12 + 1;
      // Alternates every twelve entries between 3 and 4, which are written as "03" and "04".
      const int year = 3 + (k / 12) % 2;
      const int day =
          k < 24 ? (month == 2 ? 28
                               : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31))
                 : 1;
      // For k = 14 this is month 3, day 31, year 4, so "033104" at offset 84; for k = 30 it is the
      // first day of month 7, "070103".
      PutText(image, 6u * k, 6, Digits(month, 2) + Digits(day, 2) + Digits(year, 2));
      // Amounts rise in equal steps from 0: entry 2 holds 25000. The cast before the
      // multiplication keeps the product in 64 bits.
      PutInt<int64_t>(image, 300u + 8u * k, static_cast<int64_t>(k) * 12500);
    }
    Write(name, image);
    company_.files.push_back({name, DemoFate::kKept, 0, 0, {}, {}});
  }

  // A file that the scrub deletes (or, for the index, that the archive leaves out); it
  // carries copies of confidential values, as the real ones do, so that a file that should
  // have gone shows in a search of the attachment.
  void WriteSideFile(const std::string& base_name, DemoFate fate, int k) {
    // `k` chooses the person and the business by the same index.
    const std::string name = base_name + "." + std::string(kDemoCompanyID);
    const Person& p = kPeople[k % 4];
    const Business& b = kBusinesses[k % 4];
    std::string image = base_name + " " + b.name + " " + b.contact + " " + b.mail + " " + p.first +
                        " " + p.last + " " + p.ssn + " " + p.card + " " + p.street + "\r\n";
    // Brings the file to a fixed 512 bytes; a longer line would be cut here.
    image.resize(512, ' ');
    Write(name, image);
    // The copies in this text are not added to `values`. The same values stand in the record
    // files, where the tables supply them as well.
    company_.files.push_back({name, fate, 0, 0, {}, {}});
  }

  // Empties the writer, so it is to be called once, after the last file.
  DemoCompany Take() { return std::move(company_); }

 private:
  // Fills one record in use on top of its filler: fixed binary numbers, then the key texts, then
  // the rule fields. `base` is where the record starts in `image`; `file` is needed for its name.
  void FillInUse(const RecordLayout& layout, const RecordFilePlan& plan, DemoFile& file,
                 std::string& image, uint64_t base, uint32_t number, int k) {
    if (&layout == &kDepreciationLayout) {
      // Must not be 0, since a zero asset number marks a record as not in use. Record 1 gets 101.
      PutInt<int16_t>(image, base + 0, static_cast<int16_t>(100 + number));
      PutInt<int16_t>(image, base + 6, 5);  // the depreciation class
      PutText(image, base + 84, 6, " 7.00 ");
    }
    for (const InUseCheck& c : layout.in_use) {
      if (InsideAnyField(layout, c.offset, c.width)) continue;  // the field value fills it
      // The key goes in before the fields; a check that overlaps a field was skipped, so the two
      // do not overwrite each other.
      PutText(image, base + c.offset, c.width, KeyText(layout, plan, c, number, k));
    }
    // Written after the checks, so it replaces a key text they may have put in these ten bytes.
    // Record 1 gets "C01001" and four spaces.
    if (&layout == &kCustLayout) PutText(image, base, 10, "C" + Digits(1000 + number, 5));
    int salt = 0;
    for (const FieldSpec& f : layout.fields) {
      if (f.kind == FieldKind::kPcNumber) {
        // A binary number that depends on the record. Like the type number below, it is not kept
        // as a value and takes no salt.
        PutInt<int32_t>(image, base + f.offset, 3 + k);
        continue;
      }
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, base + f.offset, 1);
        continue;
      }
      // The increment makes two fields served by the same row differ where the row uses the salt,
      // as with telephone and account numbers.
      const std::string value = DemoText(plan.subject, f.rule_name, k, salt++);
      PutText(image, base + f.offset, f.width, value);
      // `base` is added to give the place in the file, whereas the layout's offsets count from the
      // start of the record.
      Record(file.name, number, f.rule_name, base + f.offset, value.substr(0, f.width));
    }
  }

  // Makes a text that passes the in-use test on these bytes. The result may be shorter or longer
  // than the check; PutText pads or cuts it.
  static std::string KeyText(const RecordLayout& layout, const RecordFilePlan& plan,
                             const InUseCheck& check, uint32_t number, int k) {
    bool numeric = false;
    for (const InUseCheck& c : layout.in_use) {
      // Several checks can look at the same bytes. If one of them reads a number, the text has to
      // be a number for all of them.
      if (c.offset == check.offset && c.test == InUseTest::kReadsAsNumber) numeric = true;
    }
    if (numeric) {
      std::string n = std::to_string(1000 + number);
      // Falls back to the bare record number when four digits do not fit. In a width of 3, record
      // 2 would be "1002", so it becomes "2".
      if (n.size() > check.width) n = std::to_string(number);
      // Aligned to the right: "2" in a width of 3 gets two spaces before it. min() keeps the
      // unsigned subtraction from wrapping when the number is still too long.
      return std::string(check.width - std::min<size_t>(check.width, n.size()), ' ') + n;
    }
    // A narrow key gets a state code. This return also protects the `check.width - 4` below, which
    // would wrap for a width under 4.
    if (check.width <= 3) return kPeople[k % 4].state;
    std::string prefix(plan.base_name);
    // Leaves room for four digits: "VENDOR" in a width of 8 is cut to "VEND", which gives
    // "VEND0001" for record 1.
    prefix.resize(std::min<size_t>(prefix.size(), check.width - 4));
    return prefix + Digits(static_cast<int>(number), 4);
  }

  void Record(const std::string& file, uint32_t record, std::string_view field, uint64_t offset,
              const std::string& value) {
    KeepValue(company_, file, record, field, offset, value);
  }

  void Write(const std::string& name, const std::string& image) {
    WriteDemoFile(folder_ + name, image);
  }

  // Put in front of each name without a separator.
  std::string folder_;
  // The results so far: files and values, in the order written.
  DemoCompany company_;
};

}  // namespace

// Writes the company files first, then the record files, then the side files. Nothing is random,
// so two calls give the same bytes and the same results.
DemoCompany WriteDemoCompany(const std::string& folder) {
  // Record files, with the records in use ('u') and those with a blank key ('b').
  const RecordFilePlan plans[] = {
      {"KXBANKS", &kBanksNewerLayout, Subject::kBank, "uub"},
      {"CUST", &kCustLayout, Subject::kBusiness, "uubuu"},
      {"CUSTNOTE", &kCustNoteLayout, Subject::kBusiness, "uubu"},
      {"CUSTSHP", &kCustShipLayout, Subject::kBusiness, "ubuu"},
      {"EMPL", &kEmplLayout, Subject::kPerson, "uubu"},
      {"PR01", &kPREFTLayout, Subject::kPerson, "uuub"},
      {"SUTA", &kSUTALayout, Subject::kPerson, "uub"},
      {"STDAT", &kSTOTLayout, Subject::kPerson, "ubu"},
      {"OTDAT", &kSTOTLayout, Subject::kPerson, "uub"},
      {"LTDAT", &kLTLayout, Subject::kPerson, "buu"},
      {"ORDER", &kOrderLayout, Subject::kBusiness, "uubu"},
      {"AORDER", &kOrderLayout, Subject::kBusiness, "ubu"},
      {"POHDR", &kPOHeaderLayout, Subject::kBusiness, "uub"},
      {"RCVHDR", &kRcvHeaderLayout, Subject::kBusiness, "ubu"},
      {"VENDOR", &kVendorLayout, Subject::kBusiness, "uuub"},
      {"ADRDAT", &kDepreciationLayout, Subject::kBusiness, "uubu"},
  };
  DemoWriter writer(folder);
  writer.WriteCompanyFile();
  writer.WriteSecondCompanyFile();
  uint32_t salt = 0;
  // The salt is the plan's place in the table, so moving or inserting a plan changes the filler of
  // the files after it.
  for (const RecordFilePlan& plan : plans) writer.WriteRecordFile(plan, salt++);
  int k = 0;
  for (const char* name :
       {"CUSTX", "CWBILL", "KXTCBIN", "PWBILL", "TEXT01", "SU2004", "KXSU", "NYRATES", "NYINFO"}) {
    // Nine names share four people and four businesses, so the copies repeat from the fifth file
    // on.
    writer.WriteSideFile(name, DemoFate::kDeleted, k++);
  }
  // Has a fate of its own: it is reported as left out of the archive, not as deleted.
  writer.WriteSideFile("KXIDX", DemoFate::kLeftOut, 0);
  return writer.Take();
}

}  // namespace karvex::cli

// ---------------------------------------------------------------------------------------------
// The realistic company.

namespace karvex::cli {
namespace {

// Rng::Pick takes the length from the array, so these lists may grow or shrink freely. Any such
// change, however, gives a seed other choices, and thus other files, than before.
constexpr const char* kFirstNames[] = {
    "James",   "Mary",    "Robert",  "Patricia", "John",    "Jennifer", "Michael", "Linda",
    "David",   "Barbara", "William", "Susan",    "Richard", "Jessica",  "Joseph",  "Sarah",
    "Thomas",  "Karen",   "Charles", "Lisa",     "Daniel",  "Nancy",    "Matthew", "Sandra",
    "Anthony", "Ashley",  "Mark",    "Kimberly", "Donald",  "Emily",    "Steven",  "Donna",
    "Paul",    "Michelle", "Andrew", "Carol",    "Joshua",  "Amanda",   "Kenneth", "Melissa",
    "Kevin",   "Deborah", "Brian",   "Stephanie", "George", "Rebecca",  "Timothy", "Laura",
    "Ronald",  "Helen",   "Edward",  "Sharon",   "Jason",   "Cynthia",  "Jeffrey", "Kathleen",
    "Ryan",    "Amy",     "Jacob",   "Angela",   "Gary",    "Shirley",  "Nicholas", "Anna",
    "Eric",    "Brenda",  "Jonathan", "Pamela",  "Stephen", "Emma",     "Larry",   "Nicole",
    "Justin",  "Samantha", "Scott",  "Katherine", "Brandon", "Christine", "Benjamin", "Debra",
    "Samuel",  "Rachel",  "Gregory", "Carolyn",  "Frank",   "Janet",    "Raymond", "Maria",
    "Alexander", "Olivia", "Patrick", "Heather", "Jack",    "Diane",    "Dennis",  "Julie",
    "Jerry",   "Joyce",   "Tyler",   "Victoria", "Aaron",   "Ruth",     "Jose",    "Virginia",
    "Henry",   "Lauren",  "Adam",    "Kelly",    "Douglas", "Christina", "Nathan", "Joan",
    "Peter",   "Evelyn",  "Zachary", "Judith",   "Kyle",    "Andrea",   "Walter",  "Hannah",
};

// Surnames, short ones among them: a surname of a few letters stands inside ordinary words
// ("Wall" in "drywall", "Chase" in "purchases", "Galvan" in "galvanized").
constexpr const char* kSurnames[] = {
    "Smith",    "Johnson",  "Williams", "Brown",    "Jones",    "Garcia",   "Miller",
    "Davis",    "Rodriguez", "Martinez", "Hernandez", "Lopez",  "Gonzalez", "Wilson",
    "Anderson", "Thomas",   "Taylor",   "Moore",    "Jackson",  "Martin",   "Lee",
    "Perez",    "Thompson", "White",    "Harris",   "Sanchez",  "Clark",    "Ramirez",
    "Lewis",    "Robinson", "Walker",   "Young",    "Allen",    "King",     "Wright",
    "Scott",    "Torres",   "Nguyen",   "Hill",     "Flores",   "Green",    "Adams",
    "Nelson",   "Baker",    "Hall",     "Rivera",   "Campbell", "Mitchell", "Carter",
    "Roberts",  "Gomez",    "Phillips", "Evans",    "Turner",   "Diaz",     "Parker",
    "Cruz",     "Edwards",  "Collins",  "Reyes",    "Stewart",  "Morris",   "Morales",
    "Murphy",   "Cook",     "Rogers",   "Gutierrez", "Ortiz",   "Morgan",   "Cooper",
    "Peterson", "Bailey",   "Reed",     "Kelly",    "Howard",   "Ramos",    "Kim",
    "Cox",      "Ward",     "Richardson", "Watson", "Brooks",   "Chavez",   "Wood",
    "James",    "Bennett",  "Gray",     "Mendoza",  "Ruiz",     "Hughes",   "Price",
    "Alvarez",  "Castillo", "Sanders",  "Patel",    "Myers",    "Long",     "Ross",
    "Foster",   "Jimenez",  "Wall",     "Chase",    "Galvan",   "Stone",    "Page",
    "Cole",     "Marsh",    "Frost",    "Penn",     "Hale",     "Booth",    "Okafor",
};

// Syllables that join into further surnames, so that a large company's people are many.
constexpr const char* kSurnameHeads[] = {"Ash", "Bel", "Brad", "Carr", "Dal", "Elling", "Fair",
                                         "Gold", "Hart", "Kings", "Lang", "Mans", "North",
                                         "Pem", "Rad", "Sher", "Thorn", "Whit", "Wex", "Yar"};
// 20 heads and 16 tails give 320 joined surnames, "Ashford" and "Thornbrook" among them.
constexpr const char* kSurnameTails[] = {"ford", "wick", "ley", "ton", "brook", "field", "more",
                                         "well", "by", "worth", "dale", "stead", "ridge", "son",
                                         "hurst", "combe"};

// Some of these, such as "Hill" and "Jackson", are also surnames above, so an address can hold a
// word that is a person's name in another record.
constexpr const char* kStreets[] = {
    "Oak",     "Maple",   "Cedar",    "Pine",     "Elm",      "Washington", "Lake",
    "Hill",    "Park",    "Main",     "Church",   "Mill",     "Spring",     "River",
    "Highland", "Sunset", "Jackson",  "Franklin", "Lincoln",  "Madison",    "Ridge",
    "Forest",  "Meadow",  "Orchard",  "Willow",   "Chestnut", "Walnut",     "Birch",
    "Dogwood", "Laurel",  "Magnolia", "Sycamore", "Hickory",  "Juniper",    "Prospect",
    "Union",   "Liberty", "Center",   "Water",    "Bridge",   "Depot",      "Quarry",
};
constexpr const char* kStreetKinds[] = {"Street", "Avenue", "Road",  "Lane", "Drive",
                                        "Court",  "Way",    "Place", "Pike", "Boulevard"};

// Keeps state, ZIP start and area code together, so that the address and the telephone number of a
// record fit each other.
struct City {
  const char* name;
  const char* state;
  // The first three digits of the ZIP code, as text: "041" would lose its zero as a number.
  // RealRecord draws the other two.
  const char* zip3;
  const char* area;
};
constexpr City kCities[] = {
    {"Columbus", "OH", "432", "614"},     {"Dayton", "OH", "454", "937"},
    {"Harrisburg", "PA", "171", "717"},   {"Allentown", "PA", "181", "610"},
    {"Madison", "WI", "537", "608"},      {"Green Bay", "WI", "543", "920"},
    {"Plano", "TX", "750", "972"},        {"Lubbock", "TX", "794", "806"},
    {"Raleigh", "NC", "276", "919"},      {"Asheville", "NC", "288", "828"},
    {"Portland", "ME", "041", "207"},     {"Bangor", "ME", "044", "207"},
    {"Des Moines", "IA", "503", "515"},   {"Cedar Rapids", "IA", "524", "319"},
    {"Denver", "CO", "802", "303"},       {"Pueblo", "CO", "810", "719"},
    {"Spokane", "WA", "992", "509"},      {"Tacoma", "WA", "984", "253"},
    {"Boise", "ID", "837", "208"},        {"Fresno", "CA", "937", "559"},
    {"Tucson", "AZ", "857", "520"},       {"Omaha", "NE", "681", "402"},
    {"Wichita", "KS", "672", "316"},      {"Knoxville", "TN", "379", "865"},
    {"Savannah", "GA", "314", "912"},     {"Richmond", "VA", "232", "804"},
    {"Burlington", "VT", "054", "802"},   {"Albany", "NY", "122", "518"},
    {"Duluth", "MN", "558", "218"},       {"Fargo", "ND", "581", "701"},
};

// Some trades are two or three words, so a business name can have more words than it has parts.
constexpr const char* kTrades[] = {
    "Hardware", "Supply",     "Lumber",     "Plumbing", "Electric", "Builders", "Roofing",
    "Paint",    "Landscaping", "Flooring",  "Glass",    "Tile",     "Marine",   "Farm Supply",
    "Heating",  "Millwork",   "Fasteners",  "Pipe & Valve", "Tool Rental", "Masonry"};
constexpr const char* kCompanyKinds[] = {"Inc", "LLC", "Co", "Corp", "& Sons", "Group"};

// Ordinary words of a trade's texts: item descriptions, notes, ledger lines, order text.
constexpr const char* kWords[] = {
    "drywall",  "purchases", "galvanized", "screws",   "lumber",    "invoice",  "shipped",
    "backorder", "pallet",   "freight",    "credit",   "returned",  "damaged",  "customer",
    "called",   "confirmed", "delivery",   "warehouse", "fittings", "copper",   "pipe",
    "valves",   "primer",    "gallon",     "sheets",   "bolts",     "washers",  "anchors",
    "brackets", "hinges",    "lockset",    "trim",     "molding",   "insulation", "shingles",
    "gutter",   "downspout", "concrete",   "mortar",   "rebar",     "plywood",  "studs",
    "joists",   "sealant",   "caulk",      "tape",     "wallboard", "chased",   "stonework",
    "hillside", "pages",     "marshland",  "the",      "and",       "for",      "with",
    "per",      "box",       "case",       "each",     "left",      "dock",     "stock",
    "reorder",  "discount",  "terms",      "net",      "due",       "paid",     "balance",
    "payment",  "received",  "partial",    "order",    "quote",     "estimate", "job",
    "site",     "install",   "repair",     "service",  "labor",     "material", "inch",
    "foot",     "white",     "gray",       "black",    "stainless", "steel",    "brass",
    "aluminum", "treated",   "exterior",   "interior", "heavy",     "duty",     "long",
};

constexpr const char* kCarriers[] = {"UPS Ground", "UPS 2nd Day", "FedEx Ground", "FedEx Express",
                                     "USPS Priority", "Will Call", "Our Truck", "Best Way"};

// The SplitMix64 generator. The state moves by a fixed odd step and the result is a scrambled copy
// of it, so even seeds that differ by 1 give unrelated sequences. Overflow is intended and well
// defined, as the arithmetic is unsigned.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A generator whose sequence depends on the seed alone. The order of the calls is therefore part
// of the result: one more draw somewhere shifts everything drawn after it from the same Rng.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return SplitMix(state_); }
  // A number from 0 to n - 1. `n` must not be 0, which would divide by zero.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  template <typename T, size_t N>
  const T& Pick(const T (&list)[N]) {
    return list[Below(N)];
  }
  // Drawn digit by digit as text, so leading zeros stay: three digits may be "007".
  std::string DigitsOf(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Below(10));
    return s;
  }

 private:
  uint64_t state_;
};

// Casts for the same reason as Lower.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Surname(Rng& rng) {
  // About one surname in three comes from the common list; the others are joined from a head and a
  // tail.
  if (rng.Below(3) == 0) return rng.Pick(kSurnames);
  return std::string(rng.Pick(kSurnameHeads)) + rng.Pick(kSurnameTails);
}

// A date of `first_year` to `first_year + years - 1` as six digits, MMDDYY.
std::string Date6(Rng& rng, int first_year, int years) {
  // The last possible year is first_year + years - 1: with 2019 and 7 the years run from 2019 to
  // 2025. `years` must be above 0.
  const int year = first_year + static_cast<int>(rng.Below(static_cast<size_t>(years)));
  // Days stop at 28, so each date exists in every month of every year.
  return Digits(1 + static_cast<int>(rng.Below(12)), 2) +
         Digits(1 + static_cast<int>(rng.Below(28)), 2) + Digits(year % 100, 2);
}

// Strings random words together without exceeding `max_bytes`. The result is empty if the first
// word drawn does not fit, which cannot happen from 12 bytes up, since the longest word has 10
// letters.
std::string Sentence(Rng& rng, size_t max_bytes) {
  std::string s;
  for (;;) {
    const std::string word = rng.Pick(kWords);
    // The extra byte is for the space before the word. It is counted for the first word too, which
    // has none.
    if (s.size() + word.size() + 1 > max_bytes) break;
    if (!s.empty()) s += ' ';
    s += word;
    // Past half of the limit, each further word has one chance in four of being the last, so the
    // lengths vary.
    if (s.size() > max_bytes / 2 && rng.Below(4) == 0) break;
  }
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The people and businesses of one record: each record draws its own.
struct RealRecord {
  // Draws everything that must agree within a record once, so that its name, address and mail
  // fields belong together. Members are initialized in the order of their declaration, which
  // matters twice: `zip` reads `city`, and a different order would change what each draw is used
  // for.
  explicit RealRecord(Rng& rng)
      : first(rng.Pick(kFirstNames)),
        middle(std::string(1, static_cast<char>('A' + rng.Below(26)))),
        last(Surname(rng)),
        city(rng.Pick(kCities)),
        street(std::to_string(10 + rng.Below(9980)) + " " + rng.Pick(kStreets) + " " +
               rng.Pick(kStreetKinds)),
        business(std::string(Surname(rng)) + (rng.Below(2) ? " & " + Surname(rng) : "") + " " +
                 rng.Pick(kTrades) + " " + rng.Pick(kCompanyKinds)),
        contact(std::string(rng.Pick(kFirstNames)) + " " + Surname(rng)),
        zip(std::string(city.zip3) + rng.DigitsOf(2) + (rng.Below(3) == 0 ? "-" + rng.DigitsOf(4) : "")),
        serial(rng.DigitsOf(7)) {}

  std::string Person() const { return first + " " + last; }
  // Draws anew at each call, so the telephone and fax fields of a record differ. The middle part
  // runs from 200 to 999.
  std::string Phone(Rng& rng) const {
    return std::string(city.area) + "-" + std::to_string(200 + rng.Below(800)) + "-" +
           rng.DigitsOf(4);
  }
  std::string Mail(bool person) const {
    std::string local = person ? first + "." + last : contact.substr(0, contact.find(' '));
    std::string domain = business.substr(0, business.find(' '));
    std::string s = Lower(local) + serial.substr(0, 3) + "@" + Lower(domain) + ".example.com";
    return s;
  }

  // Keep these declarations in the order of the constructor's list; they decide the order of the
  // draws.
  std::string first, middle, last;
  const City& city;
  std::string street, business, contact, zip, serial;
};

// The value of a rule field (its name in lower case) of a record about `subject`.
std::string RealText(std::string_view f, Subject subject, const RealRecord& r, Rng& rng) {
  // The tests below run from top to bottom and the first that fits returns. Whole names must
  // therefore stand before the parts they contain, as in the table of the fixed company. Only the
  // branch taken draws from `rng`.
  const bool person = subject == Subject::kPerson;
  const auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), f) != names.end();
  };
  const auto has = [&](std::string_view part) { return f.find(part) != std::string_view::npos; };
  if (f == "lastname") return r.last;
  if (f == "firstname") return r.first;
  if (f == "middleinit") return r.middle;
  if (f == "socsecnum") return "9" + rng.DigitsOf(2) + "-" + rng.DigitsOf(2) + "-" + rng.DigitsOf(4);
  if (f == "birthdate") return Date6(rng, 1950, 55);
  // Sixteen digits starting with 4. The last digit is drawn like the others; no check digit is
  // computed.
  if (f == "ccnum") return "4" + rng.DigitsOf(15);
  if (is({"ccname", "ddacctname"})) return r.Person();
  // Month and two digits for the year, four characters in all.
  if (f == "ccexpdate") return Digits(1 + static_cast<int>(rng.Below(12)), 2) + rng.DigitsOf(2);
  if (f == "ccauth") return rng.DigitsOf(6);  // digits only, as most processors give them
  if (f == "ddchecksav") return rng.Below(2) ? "C" : "S";
  if (is({"ddprenotedate", "ddfirstdepdate"})) return Date6(rng, 2019, 7);
  // A name shorter than eight letters is no problem: substr() from 0 returns what there is.
  if (f.substr(0, 8) == "miscsuta") return std::string(r.city.state) + "-" + rng.DigitsOf(7);
  if (f == "name") return person ? r.Person() : r.business;
  if (is({"dba", "eftcompanyname", "coname", "origname", "destname", "name1", "custname",
          "vendorname1"})) {
    return r.business;
  }
  if (is({"name2", "vendorname2"})) return "Attn " + r.contact;
  if (is({"shipname", "shiptoname"})) return r.business;
  if (is({"contact", "contactname"})) return person ? r.Person() : r.contact;
  if (f == "remitto1") return r.business;
  if (f == "remitto2") return "PO Box " + rng.DigitsOf(4);
  if (f == "remitto3") return r.street;
  // Has to come before the tests for "city", "state" and "zip", since "citystatezip" holds all
  // three.
  if (is({"remitto4", "citystatezip", "cocsz"})) {
    return std::string(r.city.name) + ", " + r.city.state + " " + r.zip;
  }
  if (f == "coaddress") return r.street;
  if (has("fax") || has("phone")) return r.Phone(rng);
  if (has("email")) return r.Mail(person);
  // Before the test for "addr", which would give the street for the second address line as well.
  if (is({"addr2", "custaddr2", "shipaddr2", "shiptoaddress2"})) {
    return rng.Below(2) ? "Suite " + std::to_string(100 + rng.Below(900))
                        : "Unit " + std::to_string(1 + rng.Below(60));
  }
  if (has("addr")) return r.street;
  if (has("city")) return r.city.name;
  // Before the test for "state", which these names contain.
  if (is({"oldstateid", "stateid"})) return std::string(r.city.state) + "-" + rng.DigitsOf(8);
  if (has("state")) return r.city.state;
  if (has("zip")) return r.zip;
  if (is({"federalid", "fedid", "eftfedid", "taxid", "taxidnum"})) {
    return rng.DigitsOf(2) + "-" + rng.DigitsOf(7);
  }
  if (f == "taxverifnum") return "V" + rng.DigitsOf(5);
  if (f == "eftbankid") return "0" + rng.DigitsOf(9);
  // The exact name is a delivery text; other names that contain "routing" get a bank number in the
  // next test.
  if (f == "routing") return "Dock " + std::to_string(1 + rng.Below(9)) + " via " + r.street;
  if (has("routing") || f == "micrababank") return "0" + rng.DigitsOf(8);
  // Between 10 and 14 digits, so account numbers vary in length, unlike those of the fixed
  // company.
  if (has("acct") || has("account")) return rng.DigitsOf(10 + static_cast<int>(rng.Below(5)));
  // Up to six letters of the surname, in capitals: Ashford gives "ASHFOR" at the end of the path.
  if (f == "eftpath") return "C:\\ACH\\" + Upper(r.last.substr(0, 6));
  if (f == "pmupsshipperid") return rng.DigitsOf(2) + "X" + rng.DigitsOf(3) + "R";
  if (f.substr(0, 8) == "arshipid") return "1Z" + rng.DigitsOf(10) + "US";
  if (f.substr(0, 11) == "arbarcodeid") return "BC-" + rng.DigitsOf(9);
  // Places a contact's name and a telephone number inside free text, where no field boundary marks
  // them.
  if (is({"text", "comments"}) || f.substr(0, 5) == "notes" || f.substr(0, 4) == "memo") {
    return "Call " + r.contact + " " + r.Phone(rng) + " " + Sentence(rng, 24);
  }
  // The first letter of the first name and two of the surname: Mary Ashford gives "MAS".
  if (f == "enteredby") return Upper(r.first.substr(0, 1) + r.last.substr(0, 2));
  if (is({"custpo", "ponumber"})) return "PO" + rng.DigitsOf(5);
  if (f == "fobpoint") return std::string("Origin ") + r.city.name;
  if (f == "shipvia") return rng.Pick(kCarriers);
  if (f.substr(0, 4) == "desc") return Sentence(rng, 14) + " SN" + rng.DigitsOf(6);
  if (f == "aid") return std::string(r.city.state) + "-" + rng.DigitsOf(7) + "-0";
  // For names without a test of their own. Unlike the fixed company's fallback, it does not
  // contain the field name.
  return "Ref " + rng.DigitsOf(8);
}

// Declared ahead because Background calls it and stands before its definition.
std::string NextPiece(Rng& rng);

// The bytes outside the rule fields, as a real company's files hold them: texts of ordinary
// words, carriers, customer codes built from names, keys followed by dates, amounts.
void Background(char* record, uint32_t length, Rng& rng) {
  std::string s;
  s.reserve(length + 64);
  // Empty in the first round, which then only draws the first piece. From there on each round adds
  // the piece drawn in the round before.
  std::string piece;
  while (s.size() < length) {
    // A piece that does not fit is not cut: fields end with padding, not half a word.
    if (s.size() + piece.size() > length) {
      // Fills the stretch with spaces to its exact length, so `s` never grows beyond it. The
      // shortest piece has four bytes, so a stretch of fewer than four is all blank.
      s.append(length - s.size(), ' ');
      break;
    }
    s += piece;
    piece = NextPiece(rng);
  }
  // `s` has exactly `length` bytes here, whichever way the loop ended; with a length of 0 nothing
  // is copied.
  std::memcpy(record, s.data(), length);
}

// One stretch of what a record holds outside its rule fields.
std::string NextPiece(Rng& rng) {
  std::string s;
  {
    // Seven kinds with equal chances; the default is the seventh, a run of blanks.
    switch (rng.Below(7)) {
      case 0:
        s += Sentence(rng, 12 + rng.Below(48)) + " ";
        break;
      case 1: {  // a customer code: five letters of a surname, an initial, two digits
        // (an initial that continues the surname would spell more of it than five letters:
        // such a code does show the name, so the letter after it is taken)
        const std::string surname = Upper(rng.Pick(kSurnames));
        char initial = static_cast<char>('A' + rng.Below(26));
        // The size test comes first, because a surname of five letters or fewer has no sixth to
        // compare. "WALKER" with the initial R would give the full name, so S is taken and the
        // code starts with "WALKES". The remainder makes A follow Z.
        if (surname.size() > 5 && surname[5] == initial) {
          initial = static_cast<char>('A' + (initial - 'A' + 1) % 26);
        }
        std::string code = surname.substr(0, 5) + initial + rng.DigitsOf(2);
        // Short surnames give short codes, "LEEK07" for example, so all are padded to ten bytes.
        code.resize(10, ' ');
        s += code;
        break;
      }
      case 2:  // a key and a date in adjacent fields
        // No space between the two: fourteen digits in a row that are no single number.
        s += rng.DigitsOf(8) + Date6(rng, 2019, 7);
        break;
      case 3: {
        char amount[16];
        // Right-aligned in ten characters. The largest amount, 19999.99, takes eight, so the
        // buffer of 16 is enough.
        std::snprintf(amount, sizeof amount, "%10.2f", static_cast<double>(rng.Below(2000000)) / 100);
        s += amount;
        break;
      }
      case 4:
        s += Date6(rng, 2019, 7) + " ";
        break;
      case 5:
        s += std::string(rng.Pick(kCarriers)) + "  ";
        break;
      default:
        s.append(4 + rng.Below(16), ' ');
        break;
    }
  }
  return s;
}

// Background() in every stretch of a record between the edges of its layout's fields and
// in-use checks, as a real record's fields each hold their own text and padding.
void RecordBackground(const RecordLayout& layout, char* record, uint32_t length, Rng& rng) {
  // Collects the points where one stretch ends and the next begins. In a record of 100 bytes with
  // a field of 10 at offset 20 the edges are 0, 20, 30 and 100, which makes three stretches.
  std::vector<uint32_t> edges = {0, length};
  for (const FieldSpec& f : layout.fields) {
    // Cut to the record's length, so that a range reaching past the end cannot make Background
    // write outside the record.
    edges.push_back(std::min(f.offset, length));
    edges.push_back(std::min(f.offset + f.width, length));
  }
  for (const InUseCheck& c : layout.in_use) {
    edges.push_back(std::min(c.offset, length));
    edges.push_back(std::min(c.offset + c.width, length));
  }
  std::sort(edges.begin(), edges.end());
  // Adjoining or overlapping ranges share edges. unique() removes only equal neighbours, hence the
  // sort before it.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    // The fields themselves are filled too. In a record in use their values are written over this;
    // in an unused one the background stays, except where BlankKey clears it.
    Background(record + edges[i], edges[i + 1] - edges[i], rng);
  }
}

struct Shared {
  const char* base_name;
  const RecordLayout* layout;
  Subject subject;
  // The share of the total size. The shares in the table below add up to 1.00; the company file
  // and the side files come on top.
  double weight;
};

// Shares of the company's bytes by data file, roughly as a busy company holds them.
constexpr Shared kRealFiles[] = {
    {"CUSTNOTE", &kCustNoteLayout, Subject::kBusiness, 0.18},
    {"CUST", &kCustLayout, Subject::kBusiness, 0.14},
    {"ORDER", &kOrderLayout, Subject::kBusiness, 0.14},
    {"AORDER", &kOrderLayout, Subject::kBusiness, 0.10},
    {"EMPL", &kEmplLayout, Subject::kPerson, 0.10},
    {"VENDOR", &kVendorLayout, Subject::kBusiness, 0.05},
    {"POHDR", &kPOHeaderLayout, Subject::kBusiness, 0.05},
    {"RCVHDR", &kRcvHeaderLayout, Subject::kBusiness, 0.05},
    {"CUSTSHP", &kCustShipLayout, Subject::kBusiness, 0.05},
    {"ADRDAT", &kDepreciationLayout, Subject::kBusiness, 0.04},
    {"KXBANKS", &kBanksNewerLayout, Subject::kBank, 0.02},
    {"PR01", &kPREFTLayout, Subject::kPerson, 0.02},
    {"SUTA", &kSUTALayout, Subject::kPerson, 0.02},
    {"STDAT", &kSTOTLayout, Subject::kPerson, 0.01},
    {"OTDAT", &kSTOTLayout, Subject::kPerson, 0.01},
    {"LTDAT", &kLTLayout, Subject::kPerson, 0.02},
};

// Holds even for a tiny size. As the first three records are always in use, each file has enough
// of them for the values kept.
constexpr uint32_t kMinRecords = 6;
constexpr uint32_t kValuesKept = 3;  // records in use a file whose values are returned

// Writes the large company. It does the same work as DemoWriter, but takes its values from
// generators and writes record files in chunks, so their size is not bound by memory.
class RealisticWriter {
 public:
  RealisticWriter(std::string folder, uint64_t seed) : folder_(std::move(folder)), seed_(seed) {}

  // `bytes` is a target: the file gets as many whole records as fit in it, and at least
  // kMinRecords. With 10,000 bytes and records of 400 that is 25. `file_index` goes into the
  // seeds, so files with the same layout still differ.
  void WriteRecordFile(const Shared& plan, uint64_t bytes, uint32_t file_index) {
    const RecordLayout& layout = *plan.layout;
    const uint32_t length = layout.record_length;
    const uint64_t count = std::max<uint64_t>(kMinRecords, bytes / length);
    DemoFile file;
    file.name = std::string(plan.base_name) + "." + std::string(kDemoCompanyID);
    file.fate = DemoFate::kScrubbed;
    file.record_length = length;
    file.record_count = static_cast<uint32_t>(count);
    for (const FieldSpec& f : layout.fields) file.fields.push_back({f.offset, f.width});
    std::unique_ptr<File> out = CurrentEnv()->OpenFile(folder_ + file.name, FileAccess::kCreate);
    // Whole records adding up to at most 1 MiB, or a single record if that alone is longer. With a
    // length of 400 a chunk has 2621 records.
    const uint64_t per_chunk = std::max<uint64_t>(1, (uint64_t{1} << 20) / length);
    std::string chunk;
    uint32_t kept = 0;
    for (uint64_t first = 0; first < count; first += per_chunk) {
      // The last chunk holds what is left.
      const uint64_t n = std::min(per_chunk, count - first);
      chunk.assign(static_cast<size_t>(n * length), ' ');
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t index = first + k;
        const uint32_t number = static_cast<uint32_t>(index + 1);
        // Each record has a generator of its own, made from the seed, the file and the record's
        // index. Its content therefore does not depend on the chunk size or on how many draws
        // other records made. The shift keeps the file's bits above those of the index.
        Rng rng(seed_ * 0x100000001B3ull ^ (uint64_t{file_index} << 40) ^ index);
        char* record = chunk.data() + k * length;
        // Must run before BlankKey and Fill, which write over parts of it.
        RecordBackground(layout, record, length, rng);
        // One record in twenty-five is not in use (never the first three).
        if (index >= 3 && rng.Below(25) == 0) {
          BlankKey(layout, record);
          // Goes to the next record without listing this one; its place in the chunk is still
          // written, so later offsets hold.
          continue;
        }
        file.in_use.push_back(number);
        // After the first three records in use the pointer is null and Fill keeps no more values.
        // The last argument is the record's offset in the file.
        Fill(layout, plan, record, number, rng, kept < kValuesKept ? &file : nullptr,
             index * length);
        ++kept;
      }
      // Chunks follow each other without gaps, as every one but the last has `per_chunk` records.
      out->WriteAt(first * length, chunk.data(), chunk.size());
    }
    company_.files.push_back(std::move(file));
  }

  void WriteCompanyFile() {
    const RecordLayout& layout = kCompanyLayout;
    const std::string name = "COMPANY." + std::string(kDemoCompanyID);
    std::string image(company_record::kLength, ' ');
    // A fixed number mixed into the seed gives this file its own sequence, apart from those of the
    // record files.
    Rng rng(seed_ ^ 0xC0C0);
    RecordBackground(layout, image.data(), static_cast<uint32_t>(image.size()), rng);
    DemoFile file{name, DemoFate::kScrubbed, company_record::kLength, 1, {1}, {}};
    // One draw for the whole file, so that the company's name, address and contact fit together in
    // all fields.
    const RealRecord r(rng);
    for (const FieldSpec& f : layout.fields) {
      file.fields.push_back({f.offset, f.width});
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, f.offset, 1);
        continue;
      }
      const std::string value = f.rule_name == "Name"
                                    ? r.business
                                    : RealText(Lower(f.rule_name), Subject::kCompany, r, rng);
      PutText(image, f.offset, f.width, value);
      // All text values of this file are kept, without the limit that applies to the record files.
      Keep(file.name, 1, f.rule_name, f.offset, value.substr(0, f.width));
    }
    // Comes after the fields, so these fixed items stand whatever the background or a field put
    // there.
    PutText(image, company_record::kChar1.offset, company_record::kChar1.width, "Y");
    PutInt<int64_t>(image, company_record::kVersion.offset, kDemoCompanyVersion);
    for (uint32_t at : company_record::kListedDates) {
      PutText(image, at, company_record::kDateWidth, Date6(rng, 2019, 7));
    }
    Write(name, image);
    company_.files.push_back(std::move(file));
  }

  // A file the scrub deletes or the archive leaves out, with copies of confidential values as
  // the real ones hold them.
  void WriteSideFile(const std::string& base_name, DemoFate fate, int k) {
    const std::string name = base_name + "." + std::string(kDemoCompanyID);
    // Adding `k` gives each side file its own sequence; two calls with the same `k` would write
    // the same people.
    Rng rng(seed_ ^ (0x51DE + static_cast<uint64_t>(k)));
    std::string image;
    for (int i = 0; i < 8; ++i) {
      const RealRecord r(rng);
      // One line for each of eight people. These values are not added to the results.
      image += r.business + " " + r.contact + " " + r.Person() + " " +
               RealText("socsecnum", Subject::kPerson, r, rng) + " " + r.street + "\r\n";
    }
    // Pads to at least 512 bytes and never cuts, as the larger of the two sizes is taken.
    image.resize(std::max<size_t>(image.size(), 512), ' ');
    Write(name, image);
    company_.files.push_back({name, fate, 0, 0, {}, {}});
  }

  DemoCompany Take() { return std::move(company_); }

 private:
  // Works on a copy of the record, because PutText and PutInt take a std::string, and copies it
  // back at the end. Offsets inside are those of the layout; `at`, the record's place in the file,
  // is used only for the values kept.
  void Fill(const RecordLayout& layout, const Shared& plan, char* record, uint32_t number,
            Rng& rng, DemoFile* keep, uint64_t at) {
    std::string image(record, layout.record_length);
    if (&layout == &kDepreciationLayout) {
      // The asset's numbers are binary, as the file's own are (bytes 2 to 5 with them: a
      // number's bytes beside text could spell a code by chance).
      PutInt<int16_t>(image, 0, static_cast<int16_t>(1 + number % 30000));
      // The full record number. The two-byte number before it runs from 1 to 30000 and then starts
      // again, so it stays clear of 0, the mark of an unused record, and fits in 16 bits.
      PutInt<int32_t>(image, 2, static_cast<int32_t>(number));
      PutInt<int16_t>(image, 6, 5);
      PutText(image, 84, 6, " 7.00 ");
    }
    for (const InUseCheck& c : layout.in_use) {
      if (InsideAnyField(layout, c.offset, c.width)) continue;
      PutText(image, c.offset, c.width, Key(layout, plan, c, number));
    }
    // Seven digits here, since there can be many more customers than in the fixed company: record
    // 42 gets "C0000042" and two spaces.
    if (&layout == &kCustLayout) PutText(image, 0, 10, "C" + Digits(static_cast<int>(number), 7));
    // Drawn after the background from the same generator, so a change to the background also
    // changes the people.
    const RealRecord r(rng);
    for (const FieldSpec& f : layout.fields) {
      if (f.kind == FieldKind::kPcNumber) {
        // From 1 to 9.
        PutInt<int32_t>(image, f.offset, static_cast<int32_t>(1 + rng.Below(9)));
        continue;
      }
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, f.offset, 1);
        continue;
      }
      const std::string value = RealText(Lower(f.rule_name), plan.subject, r, rng);
      PutText(image, f.offset, f.width, value);
      // The value is drawn and written in either case; `keep` decides only whether it is reported,
      // so the file's bytes do not depend on it.
      if (keep != nullptr) Keep(keep->name, number, f.rule_name, at + f.offset, value.substr(0, f.width));
    }
    std::memcpy(record, image.data(), image.size());
  }

  // The counterpart of DemoWriter::KeyText, with the plain record number as its base.
  static std::string Key(const RecordLayout& layout, const Shared& plan, const InUseCheck& check,
                         uint32_t number) {
    bool numeric = false;
    for (const InUseCheck& c : layout.in_use) {
      if (c.offset == check.offset && c.test == InUseTest::kReadsAsNumber) numeric = true;
    }
    std::string n = std::to_string(number);
    // Aligned to the right. min() keeps the subtraction from wrapping when the number has more
    // digits than the check is wide.
    if (numeric) return std::string(check.width - std::min<size_t>(check.width, n.size()), ' ') + n;
    if (check.width <= 3) return "OH";
    // One letter and seven digits: record 42 of ORDER gets "O0000042". A check narrower than eight
    // bytes keeps only the front of it.
    std::string key = std::string(plan.base_name).substr(0, 1) + Digits(static_cast<int>(number), 7);
    key.resize(std::min<size_t>(key.size(), check.width));
    return key;
  }

  void Keep(const std::string& file, uint32_t record, std::string_view field, uint64_t offset,
            const std::string& value) {
    KeepValue(company_, file, record, field, offset, value);
  }

  void Write(const std::string& name, const std::string& image) {
    WriteDemoFile(folder_ + name, image);
  }

  std::string folder_;
  // Enters the seed of every generator this class makes.
  uint64_t seed_;
  DemoCompany company_;
};

}  // namespace

// The same folder contents come from the same `bytes` and `seed`. `bytes` covers the record files
// only; with 0, each still gets its minimum of records.
DemoCompany WriteRealisticCompany(const std::string& folder, uint64_t bytes, uint64_t seed) {
  RealisticWriter writer(folder, seed);
  writer.WriteCompanyFile();
  uint32_t index = 0;
  for (const Shared& plan : kRealFiles) {
    // The product is cut to whole bytes: for 100,000,000 bytes a share of 0.18 is about
    // 18,000,000. `index` goes into the record seeds, so reordering the table changes the contents
    // of the files that move.
    writer.WriteRecordFile(plan, static_cast<uint64_t>(plan.weight * static_cast<double>(bytes)),
                           index++);
  }
  int k = 0;
  for (const char* name : {"CUSTX", "CWBILL", "KXTCBIN", "TEXT01", "NYRATES"}) {
    writer.WriteSideFile(name, DemoFate::kDeleted, k++);
  }
  // `k` is 5 here, a number none of the deleted files had, so the index file gets people of its
  // own.
  writer.WriteSideFile("KXIDX", DemoFate::kLeftOut, k);
  return writer.Take();
}

}  // namespace karvex::cli
