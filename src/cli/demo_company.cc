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
  const char* area;
  const char* ssn;
  const char* birth;
  const char* card;
};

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

struct Business {
  const char* name;
  const char* contact;
  const char* street;
  const char* suite;
  const char* city;
  const char* state;
  const char* zip;
  const char* area;
  const char* mail;
};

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

enum class Subject { kPerson, kBusiness, kBank, kCompany };

// The depreciation file's assets.
constexpr const char* kAssets[] = {
    "Walk-in freezer serial WF88213", "Ford Transit VIN 1FTBW3XM5HKA2",
    "Konica C558 copier lease 4471", "Forklift Toyota 8FGCU25 SN2209"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string Digits(int n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// What a value of the table is made from: the k-th record in use (k from 0) of a file about a
// person, a business, a bank or the company itself; `salt` varies numbers between fields of
// one record.
struct DemoRecord {
  DemoRecord(Subject subject, int k, int salt)
      : p(kPeople[k % 4]),
        b(subject == Subject::kBank      ? kBanks[k % 4]
          : subject == Subject::kCompany ? kOwnCompany
                                         : kBusinesses[k % 4]),
        person(subject == Subject::kPerson),
        k(k),
        salt(salt) {}

  std::string PersonName() const { return std::string(p.first) + " " + p.last; }
  std::string Phone(const char* area) const {
    return std::string(area) + "-555-01" + Digits((k * 7 + salt * 3) % 100, 2);
  }
  std::string City() const { return person ? p.city : b.city; }
  std::string State() const { return person ? p.state : b.state; }
  std::string Zip() const { return person ? p.zip : b.zip; }
  std::string Street() const { return person ? p.street : b.street; }
  std::string Routing() const { return "0" + Digits(71923280 + k * 1111 + salt * 17, 8); }
  std::string Account() const { return "44" + Digits(1877236 + k * 90211 + salt * 313, 9); }
  std::string Seq() const { return Digits(k + 1, 2); }

  const Person& p;
  const Business& b;
  bool person;
  int k;
  int salt;
};

std::string CreditHoldNote(const DemoRecord& r) {
  return std::string("Credit hold lifted by ") + r.b.contact + " on 03/" + r.Seq();
}

// How a row of the value table picks rule fields (names in lower case, alternatives split by
// "|"): the whole name, its start, or a part of it.
enum class Pick { kName, kPrefix, kPart };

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
       return "9" + Digits(1 + r.k, 1) + "-" + Digits(3344556 + r.k * 1013, 7);
     }},
    {Pick::kName, "taxid|taxidnum",
     [](const DemoRecord& r) {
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
       return std::string("Call ") + r.b.contact + " before delivery, gate code 44" + r.Seq();
     }},
    {Pick::kPrefix, "notes",
     [](const DemoRecord& r) {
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
       return std::string(r.p.state) + "-" + Digits(4410228 + r.k * 31, 7) + "-0";
     }},
};

bool Picks(const DemoValueRow& row, std::string_view field) {
  for (size_t start = 0; start <= row.names.size();) {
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
  const std::string f = Lower(field_name);
  const DemoRecord record(subject, k, salt);
  for (const DemoValueRow& row : kDemoValues) {
    if (Picks(row, f)) return row.value(record);
  }
  return "Demo " + std::string(field_name) + " " + record.Seq();
}

// A byte pattern for everything the demo does not set explicitly: it makes every byte of a
// record distinct from a neighbour's, so that a scrub writing one byte too far shows.
uint8_t Filler(uint32_t record, uint32_t offset, uint32_t salt) {
  return static_cast<uint8_t>((offset * 37u + record * 11u + salt * 101u + 7u) % 251u);
}

void PutText(std::string& image, uint64_t at, uint32_t width, std::string_view text) {
  for (uint32_t i = 0; i < width; ++i) image[at + i] = i < text.size() ? text[i] : ' ';
}

template <typename Int>
void PutInt(std::string& image, uint64_t at, Int value) {
  EncodeInteger(image.data() + at, sizeof(Int), value);
}

const FieldSpec* FindField(const RecordLayout& layout, std::string_view name) {
  for (const FieldSpec& f : layout.fields) {
    if (f.rule_name == name) return &f;
  }
  return nullptr;
}

bool InsideAnyField(const RecordLayout& layout, uint32_t offset, uint32_t width) {
  for (const FieldSpec& f : layout.fields) {
    if (offset < f.offset + f.width && f.offset < offset + width) return true;
  }
  return false;
}

// One record file of the demo: its layout and which of its records are in use.
struct RecordFilePlan {
  const char* base_name;
  const RecordLayout* layout;
  Subject subject;
  std::string_view records;  // one letter per record: 'u' in use, 'b' blank key
};

class DemoWriter {
 public:
  explicit DemoWriter(std::string folder) : folder_(std::move(folder)) {}

  void WriteRecordFile(const RecordFilePlan& plan, uint32_t salt) {
    const RecordLayout& layout = *plan.layout;
    const uint32_t length = layout.record_length;
    DemoFile file;
    file.name = std::string(plan.base_name) + "." + std::string(kDemoCompanyID);
    file.fate = DemoFate::kScrubbed;
    file.record_length = length;
    file.record_count = static_cast<uint32_t>(plan.records.size());
    for (const FieldSpec& f : layout.fields) file.fields.push_back({f.offset, f.width});

    std::string image(static_cast<size_t>(length) * plan.records.size(), '\0');
    int k = 0;
    for (uint32_t index = 0; index < plan.records.size(); ++index) {
      const uint32_t number = index + 1;
      const uint64_t base = static_cast<uint64_t>(index) * length;
      for (uint32_t i = 0; i < length; ++i) image[base + i] = Filler(number, i, salt);
      if (plan.records[index] == 'u') {
        FillInUse(layout, plan, file, image, base, number, k++);
        file.in_use.push_back(number);
      } else {
        BlankKey(layout, image, base);
      }
    }
    Write(file.name, image);
    company_.files.push_back(std::move(file));
  }

  void WriteCompanyFile() {
    const RecordLayout& layout = kCompanyLayout;
    const std::string name = "COMPANY." + std::string(kDemoCompanyID);
    std::string image(company_record::kLength, '\0');
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = Filler(1, i, 3);
    DemoFile file{name, DemoFate::kScrubbed, company_record::kLength, 1, {1}, {}};
    int salt = 0;
    for (const FieldSpec& f : layout.fields) {
      file.fields.push_back({f.offset, f.width});
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, f.offset, 1);
        continue;
      }
      const std::string value = f.rule_name == "Name"
                                    ? std::string(kDemoCompanyName)
                                    : DemoText(Subject::kCompany, f.rule_name, 0, salt);
      ++salt;
      PutText(image, f.offset, f.width, value);
      Record(name, 1, f.rule_name, f.offset, value.substr(0, f.width));
    }
    PutText(image, company_record::kChar1.offset, company_record::kChar1.width, "Y");
    PutInt<int64_t>(image, company_record::kVersion.offset, kDemoCompanyVersion);
    static constexpr const char* kDates[8] = {"010104", "123103", "070103", "063004",
                                              "033104", "022904", "120103", "011504"};
    for (int i = 0; i < 8; ++i) {
      PutText(image, company_record::kListedDates[i], company_record::kDateWidth, kDates[i]);
    }
    Write(name, image);
    company_.files.push_back(std::move(file));
  }

  void WriteSecondCompanyFile() {
    const std::string name = "COMPANY2." + std::string(kDemoCompanyID);
    std::string image(700, '\0');
    for (int k = 0; k < 50; ++k) {
      // Month-end dates of 2003 and 2004, then first days of the months.
      const int month = k % 12 + 1;
      const int year = 3 + (k / 12) % 2;
      const int day =
          k < 24 ? (month == 2 ? 28
                               : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31))
                 : 1;
      PutText(image, 6u * k, 6, Digits(month, 2) + Digits(day, 2) + Digits(year, 2));
      PutInt<int64_t>(image, 300u + 8u * k, static_cast<int64_t>(k) * 12500);
    }
    Write(name, image);
    company_.files.push_back({name, DemoFate::kKept, 0, 0, {}, {}});
  }

  // A file that the scrub deletes (or, for the index, that the archive leaves out); it
  // carries copies of confidential values, as the real ones do, so that a file that should
  // have gone shows in a search of the attachment.
  void WriteSideFile(const std::string& base_name, DemoFate fate, int k) {
    const std::string name = base_name + "." + std::string(kDemoCompanyID);
    const Person& p = kPeople[k % 4];
    const Business& b = kBusinesses[k % 4];
    std::string image = base_name + " " + b.name + " " + b.contact + " " + b.mail + " " + p.first +
                        " " + p.last + " " + p.ssn + " " + p.card + " " + p.street + "\r\n";
    image.resize(512, ' ');
    Write(name, image);
    company_.files.push_back({name, fate, 0, 0, {}, {}});
  }

  DemoCompany Take() { return std::move(company_); }

 private:
  void FillInUse(const RecordLayout& layout, const RecordFilePlan& plan, DemoFile& file,
                 std::string& image, uint64_t base, uint32_t number, int k) {
    if (&layout == &kDepreciationLayout) {
      PutInt<int16_t>(image, base + 0, static_cast<int16_t>(100 + number));
      PutInt<int16_t>(image, base + 6, 5);  // the depreciation class
      PutText(image, base + 84, 6, " 7.00 ");
    }
    for (const InUseCheck& c : layout.in_use) {
      if (InsideAnyField(layout, c.offset, c.width)) continue;  // the field value fills it
      PutText(image, base + c.offset, c.width, KeyText(layout, plan, c, number, k));
    }
    if (&layout == &kCustLayout) PutText(image, base, 10, "C" + Digits(1000 + number, 5));
    int salt = 0;
    for (const FieldSpec& f : layout.fields) {
      if (f.kind == FieldKind::kPcNumber) {
        PutInt<int32_t>(image, base + f.offset, 3 + k);
        continue;
      }
      if (f.kind == FieldKind::kEftTypeNumber) {
        PutInt<int16_t>(image, base + f.offset, 1);
        continue;
      }
      const std::string value = DemoText(plan.subject, f.rule_name, k, salt++);
      PutText(image, base + f.offset, f.width, value);
      Record(file.name, number, f.rule_name, base + f.offset, value.substr(0, f.width));
    }
  }

  static std::string KeyText(const RecordLayout& layout, const RecordFilePlan& plan,
                             const InUseCheck& check, uint32_t number, int k) {
    bool numeric = false;
    for (const InUseCheck& c : layout.in_use) {
      if (c.offset == check.offset && c.test == InUseTest::kReadsAsNumber) numeric = true;
    }
    if (numeric) {
      std::string n = std::to_string(1000 + number);
      if (n.size() > check.width) n = std::to_string(number);
      return std::string(check.width - std::min<size_t>(check.width, n.size()), ' ') + n;
    }
    if (check.width <= 3) return kPeople[k % 4].state;
    std::string prefix(plan.base_name);
    prefix.resize(std::min<size_t>(prefix.size(), check.width - 4));
    return prefix + Digits(static_cast<int>(number), 4);
  }

  static void BlankKey(const RecordLayout& layout, std::string& image, uint64_t base) {
    for (const InUseCheck& c : layout.in_use) PutText(image, base + c.offset, c.width, "");
    if (&layout == &kCustLayout) {
      PutText(image, base, 10, "");
      for (std::string_view name : {"Contact", "Name"}) {
        if (const FieldSpec* f = FindField(layout, name))
          PutText(image, base + f->offset, f->width, "");
      }
    }
    if (&layout == &kDepreciationLayout) PutInt<int16_t>(image, base + 0, 0);
  }

  void Record(const std::string& file, uint32_t record, std::string_view field, uint64_t offset,
              const std::string& value) {
    std::string trimmed = value;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed.empty()) return;
    company_.values.push_back({file, record, std::string(field), offset, trimmed});
  }

  void Write(const std::string& name, const std::string& image) {
    const std::string path = folder_ + name;
    std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kCreate);
    file->WriteAt(0, image.data(), image.size());
  }

  std::string folder_;
  DemoCompany company_;
};

}  // namespace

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
  for (const RecordFilePlan& plan : plans) writer.WriteRecordFile(plan, salt++);
  int k = 0;
  for (const char* name :
       {"CUSTX", "CWBILL", "KXTCBIN", "PWBILL", "TEXT01", "SU2004", "KXSU", "NYRATES", "NYINFO"}) {
    writer.WriteSideFile(name, DemoFate::kDeleted, k++);
  }
  writer.WriteSideFile("KXIDX", DemoFate::kLeftOut, 0);
  return writer.Take();
}

}  // namespace karvex::cli
