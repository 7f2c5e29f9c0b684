/*
 * Checks a parsed map and gathers findings, with a severity and a place in the file, on what a run
 * would stop at, pass over or read otherwise than it is written. One pass over the root's children
 * and their children fills a survey in which sectors and gates refer to one another by index; a
 * second pass, over that survey alone, compares where the gates lead. Elements and their places
 * can be read only in the first pass, because the caller may free the tree between the two. After
 * a parse that ended in a fault, the checks that need the whole map are left out and the fault is
 * added as the last finding.
 */
#include "map_check.h"

#include "numbers.h"
#include "text.h"
#include "threads.h"
#include "universe_walk.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ks {

namespace {

// Walks the attribute list, since pugixml keeps no count of it; a name written twice counts twice.
std::size_t CountAttributes(const pugi::xml_node &item) {
  std::size_t count = 0;
  for (pugi::xml_attribute a = item.first_attribute(); a; a = a.next_attribute())
    ++count;
  return count;
}

// A "t" that a run does not take, though it reads as that number: " 1", "01", "$12".
bool ReadsAs(std::string_view t, std::int32_t number) {
  // The exact text "1" or "18" passes here as well, so callers that must tell the two apart
  // compare the text first.
  const IntConversion value = ConvertInt(TrimControl(t));
  return value.Ok && value.Value == number;
}

// Unlike ReadsAs, this converts the text without trimming it first.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
  const IntConversion value = ConvertInt(text);
  return value.Ok ? std::optional(value.Value) : std::nullopt;
}

// With the lead "this ", a gid whose side has a name gives "this north gate (gid 0)", and one
// without gives "this gate (gid 7)"; the space after the side goes with the side, so that none is
// doubled.
std::string GateWithGid(std::string_view lead, std::int32_t gid) {
  const std::string_view side = GidSide(gid);
  return std::string(lead) + std::string(side) + (side.empty() ? "" : " ") + "gate (gid " +
         std::to_string(gid) + ")";
}

// A gate, or what a run might be meant to take for one.
bool MaybeGate(const pugi::xml_node &item) {
  const std::string_view t = Attribute(item, "t");
  return t == "18" || ReadsAs(t, 18);
}

bool MaybeSector(const pugi::xml_node &item) {
  const std::string_view t = Attribute(item, "t");
  return t == "1" || ReadsAs(t, 1);
}

// A station or ware with a gate somewhere inside it.
bool HoldsGate(const pugi::xml_node &item) {
  // find_node searches only below the item, never the item itself, which is why WorthALook also
  // asks MaybeGate about it.
  return static_cast<bool>(item.find_node([](const pugi::xml_node &node) {
    return node.type() == pugi::node_element && MaybeGate(node);
  }));
}

// What the check looks at below a sector: its gates, a sector written inside it, and the
// elements that hold a gate.
bool WorthALook(const pugi::xml_node &item) {
  // A threaded scan hands on only the children that pass here, so this must cover whatever
  // TakeChild can report. A new check there on some other kind of element needs its condition
  // added here, or large maps scanned by threads would lack findings that small ones get.
  return MaybeGate(item) || MaybeSector(item) || HoldsGate(item);
}

// A number as a run reads it, written plainly: an optional minus and decimal digits.
bool Plain(std::string_view text) {
  if (text.starts_with('-'))
    text.remove_prefix(1);
  // all_of is true for an empty range, so without the test for empty a lone "-" would pass as a
  // number. Leading zeros pass: "-07" is plain, "+7" and " 7" are not.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The gids that the game's maps give: the four sides, 4 and 5 for gates on no side of the grid,
// -1 for a Xenon gate.
constexpr std::string_view XenonGid = "-1";
bool GameGid(std::string_view gid) {
  return SideOfGid(gid) || gid == "4" || gid == "5" || gid == XenonGid;
}

// "0 or SS_WG_NORTH, ...": the gate table as a run reads it.
std::string CodesText() {
  std::string text;
  for (const TGateCode &code : GateCodes)
    text += (text.empty() ? "" : ", ") + std::string(code.Digit) + " or " + std::string(code.Word);
  return text;
}

// Used in messages only; the test itself, in Coordinate, goes by MaxCols and MaxRows, so a change
// of those must be made here too.
constexpr std::string_view TableRanges = "x 0..23, y 0..19";

// Serves for one check: Check moves the result out at its end, and the counters, cell maps and
// survey are not reset. The order of its steps matters, since TakeItem fills the cells and the
// survey that CheckLinks reads.
class Checker {
public:
  Checker(const UniverseTree &tree, std::string_view file, const TMapReading &reading,
          const std::function<void()> &treeDone)
      : tree_(tree), file_(file), cols_(reading.GalaxyCols), rows_(reading.GalaxyRows),
        gameMaps_(reading.GameMaps), partial_(reading.Partial), treeDone_(treeDone) {}

  TMapCheck Check() {
    const pugi::xml_node root = tree_.Document().document_element();
    CheckRoot(root);
    std::optional<ChildScan> scan;
    // The helpers pick out the children worth a look ahead of the walk below. With a single
    // thread, or when the scan is not complete, scan_ stays null and TakeItem goes through the
    // children itself, with the same findings.
    if (const unsigned threads = HelperThreads(tree_.TextSize(), 8); threads > 1)
      scan.emplace(root, threads, WorthALook);
    scan_ = scan && scan->Complete() ? &*scan : nullptr;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        TakeItem(child);
    // Added while the tree is still there, as the root's place is read from it. In a map cut off
    // by a fault, a sector may follow after the cut, so nothing is said.
    if (!sawSector_ && !partial_)
      Add(Severity::Warning, root, "the map holds no sector: the scene shows none of it");
    // The scan hands out nodes of the tree, so it goes before treeDone_ may free the tree. From
    // here on no node may be read and findings may be added only by a TPlace.
    scan_ = nullptr;
    scan.reset();
    if (treeDone_)
      treeDone_();
    // Where the parse stopped early, gates may lead to sectors that come after the fault, and each
    // would be reported wrongly as leading nowhere.
    if (!partial_)
      CheckLinks();
    // One note stands for all the accepted errors, at the place of the last one; that place was
    // copied by Accepted, as the tree may be gone by now.
    if (gameMapsAccepts_ > 0)
      Add(Severity::Note, lastAccepted_,
          "GameMaps = Yes in the settings accepts " + std::to_string(gameMapsAccepts_) +
              (gameMapsAccepts_ == 1 ? " error" : " errors") +
              " of this map: the game and its mods write the root without xmlns=" +
              Quoted(RootNamespace) +
              " and give gates of other models codes of their own, with their side in gid");
    SortByPlace(check_.Findings);
    return std::move(check_);
  }

private:
  // An element's place is that of its '<', just before its name.
  TPlace PlaceOf(const pugi::xml_node &element) const {
    // pugixml's names point into the text parsed in place, so the pointer to the name gives its
    // offset. A place that is not known has column 0, and the test keeps that from wrapping round
    // to a huge number.
    TPlace place = tree_.PlaceOf(element.name());
    if (place.Column > 1)
      --place.Column;
    return place;
  }

  // The reference points into the vector of findings and holds only until the next finding is
  // added, so callers set Sector, Gate or Lead on it at once.
  TFinding &Add(Severity level, const TPlace &place, std::string text) {
    check_.Findings.push_back({level, file_, place, std::move(text)});
    return check_.Findings.back();
  }
  TFinding &Add(Severity level, const pugi::xml_node &element, std::string text) {
    return Add(level, PlaceOf(element), std::move(text));
  }
  TFinding &AddAt(Severity level, const pugi::xml_attribute &a, std::string text) {
    return Add(level, tree_.PlaceOf(a.name()), std::move(text));
  }
  // An error that the game's reading accepts.
  void Accepted(const TFinding &error) {
    ++gameMapsAccepts_;
    lastAccepted_ = error.Place;
  }

  void CheckRoot(const pugi::xml_node &root) {
    const std::string stop = ": a run stops with " + Quoted(BadXmlFile);
    // A wrong root name is an error under either reading and is not counted as accepted; only the
    // xmlns checks below are skipped for the game's maps. Both kinds can be reported for the same
    // root.
    if (std::string_view(root.name()) != RootName)
      Add(Severity::Error, root,
          "the root element is <" + std::string(root.name()) + ">, not <" + std::string(RootName) +
              "> (letter case counts)" + stop);
    if (gameMaps_)
      return;
    const pugi::xml_attribute xmlns = FindAttribute(root, "xmlns");
    if (!xmlns)
      Accepted(Add(Severity::Error, root,
                   "the root has no xmlns=" + Quoted(RootNamespace) + stop + "; add it"));
    else if (std::string_view(xmlns.value()) != RootNamespace)
      Accepted(AddAt(Severity::Error, xmlns,
                     "the root's xmlns is " + Quoted(xmlns.value()) + ", not " +
                         Quoted(RootNamespace) + " (letter case counts)" + stop));
  }

  // An element below the root: a sector, or what a run passes over.
  void TakeItem(const pugi::xml_node &item) {
    const std::string_view t = Attribute(item, "t");
    // Together with notSector this has three outcomes. A sector with an index takes its gates into
    // the survey. No index and a reason makes each full gate below an error. No index and no
    // reason means a sector whose coordinates already gave an error, so that its gates are not
    // blamed again for having no sector.
    std::optional<std::size_t> sector;
    std::string notSector; // why a gate below it has no sector
    sawSector_ = sawSector_ || MaybeSector(item);
    if (t == "1") {
      const std::size_t count = CountAttributes(item);
      if (count < MinAttributes) {
        Add(Severity::Warning, item,
            "this element has t=\"1\" but " + std::to_string(count) +
                " attributes, and a sector needs 7: it is passed over");
        notSector = "has " + std::to_string(count) + " attributes, not 7";
      } else {
        sector = TakeSector(item);
      }
    } else if (t == "18" || ReadsAs(t, 18)) {
      Add(Severity::Warning, item,
          "a gate (t=" + Quoted(t) +
              ") directly under the root is passed over: put it inside its sector");
      notSector = "is a gate";
    } else if (ReadsAs(t, 1)) {
      Add(Severity::Warning, item,
          "t is " + Quoted(t) + ", which a run does not take for 1: this sector is passed over");
      notSector = "has t=" + Quoted(t) + ", not \"1\"";
    } else {
      notSector = FindAttribute(item, "t") ? "has t=" + Quoted(t) + ", not \"1\"" : "has no t";
    }
    // For each side of the grid, the index in the survey of the first gate there; it starts empty
    // for each element below the root, so a repeated side is noticed only within one sector.
    std::array<std::optional<std::size_t>, std::size(GateSides)> sides;
    const auto take = [&](const pugi::xml_node &child) {
      TakeChild(child, item, sector, notSector, sides);
    };
    // The scan's lists are found by counting the elements below the root, so this must be reached
    // exactly once for each of them, in order. A return added further up would give all later
    // sectors the children of their neighbours.
    if (scan_) {
      for (const pugi::xml_node &child : scan_->Of(parentIndex_++))
        take(child);
      return;
    }
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element)
        take(child);
  }

  // Gives the coordinate counted from 0, or nothing after adding an error. The tests run from
  // unreadable to merely odd: text that is no number, then overflow, then a number not written
  // plainly, which is only warned about and still used, then the table's range.
  std::optional<std::int32_t> Coordinate(const pugi::xml_node &item, const char *name) {
    const pugi::xml_attribute a = FindAttribute(item, name);
    if (!a) {
      Add(Severity::Error, item,
          "the sector has no " + std::string(name) + "; x and y count columns and rows from 0 (" +
              std::string(TableRanges) + ")");
      return std::nullopt;
    }
    const TCoordinate coordinate = ReadCoordinate(a.value());
    const std::string what = "the sector's " + std::string(name) + " is " + Quoted(a.value());
    const std::string stop = "a run stops with " + Quoted(BadSectorCoordinates);
    // Plain digits that still give no number can only be out of range, so they get a message of
    // their own instead of being called not a whole number.
    if (!coordinate.Number && Plain(a.value())) {
      AddAt(Severity::Error, a,
            what +
                ", too large for a whole number: a run takes it for none "
                "and stops with " +
                Quoted(BadSectorCoordinates));
      return std::nullopt;
    }
    if (!coordinate.Number) {
      AddAt(Severity::Error, a,
            what + ", not a whole number; x and y count columns and rows from 0 (" +
                std::string(TableRanges) + ")");
      return std::nullopt;
    }
    if (coordinate.Overflow) {
      AddAt(Severity::Error, a, what + ", too large: a run stops with an integer overflow");
      return std::nullopt;
    }
    // Index counts from 1 and the file from 0: x="5" has Index 6 and gives 5 back here, while the
    // range test below takes the 6.
    const std::int32_t value = coordinate.Index - 1;
    if (!Plain(a.value()))
      AddAt(Severity::Warning, a,
            what + ", which a run reads as " + std::to_string(value) + "; write " +
                std::string(name) + "=\"" + std::to_string(value) + "\" if that is meant");
    const bool inTable = std::string_view(name) == "x" ? InGrid(coordinate.Index, 1, MaxCols, 1)
                                                       : InGrid(1, coordinate.Index, 1, MaxRows);
    if (!inTable) {
      AddAt(Severity::Error, a, what + ", outside the table (" + std::string(TableRanges) + ")");
      return std::nullopt;
    }
    return value;
  }

  std::optional<std::size_t> TakeSector(const pugi::xml_node &item) {
    // Both are read before either is tested, so that one look reports the faults of x and y
    // together.
    const std::optional<std::int32_t> x = Coordinate(item, "x");
    const std::optional<std::int32_t> y = Coordinate(item, "y");
    if (!x || !y)
      return std::nullopt;
    const std::size_t index = check_.Survey.Sectors.size();
    check_.Survey.Sectors.push_back({PlaceOf(item), *x, *y, {}});
    const std::string cell = "x " + std::to_string(*x) + ", y " + std::to_string(*y);
    // try_emplace leaves an existing entry alone, so the cell keeps its first sector and a third
    // one on the same cell is also compared with the first. The repeated sector remains in the
    // survey under its own index, and its gates are filed there.
    const auto [first, isNew] = cells_.try_emplace({*x, *y}, index);
    if (!isNew)
      Add(Severity::Warning, item,
          "a second sector on " + cell + " (the first is on line " +
              std::to_string(check_.Survey.Sectors[first->second].Place.Line) +
              "): the scene has one box there")
          .Sector = index;
    // InGrid counts from 1, hence the added ones: in a galaxy of 10 columns x=9 becomes 10 and
    // lies inside, x=10 becomes 11 and lies outside. This is only a warning; the sector stays in
    // the survey, so gates that lead to it are not reported as leading to a missing one.
    if (!InGrid(*x + 1, *y + 1, cols_, rows_))
      Add(Severity::Warning, item,
          "the sector at " + cell + " lies outside the galaxy of " + std::to_string(cols_) + " x " +
              std::to_string(rows_) + " (Galaxy = " + std::to_string(cols_) + ", " +
              std::to_string(rows_) + "): it is not drawn")
          .Sector = index;
    return index;
  }

  // An element below a sector's element: a gate, or what a run passes over. notSector says why
  // the parent is no sector; empty when it is one, or a sector that a run stops at.
  void TakeChild(const pugi::xml_node &item, const pugi::xml_node &parent,
                 std::optional<std::size_t> sector, const std::string &notSector,
                 std::array<std::optional<std::size_t>, std::size(GateSides)> &sides) {
    const std::string_view t = Attribute(item, "t");
    // Only for a parent that became a sector. The inner one gets no survey entry and its gates are
    // not looked at; its cell and line are remembered so that CheckLinks can explain why a gate's
    // target is missing.
    if (sector && MaybeSector(item)) {
      Add(Severity::Warning, item,
          "this sector stands inside the sector of line " + std::to_string(PlaceOf(parent).Line) +
              ": a run passes it over with its gates; end that sector (</" +
              std::string(parent.name()) + ">) before it");
      const std::optional<std::int32_t> x = WholeNumber(Attribute(item, "x"));
      const std::optional<std::int32_t> y = WholeNumber(Attribute(item, "y"));
      if (x && y)
        nestedSectors_.try_emplace({*x, *y}, PlaceOf(item).Line);
      return;
    }
    if (t != "18") {
      if (ReadsAs(t, 18))
        Add(Severity::Warning, item,
            "t is " + Quoted(t) + ", which a run does not take for 18: this gate is passed over");
      else if (sector)
        NestedGates(item, parent);
      return;
    }
    const std::size_t count = CountAttributes(item);
    if (count < MinAttributes) {
      Add(Severity::Warning, item,
          "this gate has " + std::to_string(count) +
              " attributes, and a gate needs 7: it is passed over");
      return;
    }
    // There is no return here: the code and gid are still checked below, so one look reports every
    // fault of the gate. It leaves before the survey, as it has no sector to be filed under.
    if (!notSector.empty())
      Add(Severity::Error, item,
          "this gate is in no sector: its parent on line " + std::to_string(PlaceOf(parent).Line) +
              " " + notSector + "; a run stops with " +
              Quoted(std::string(BadSectorCoordinates) + " " + SectorText(0, 0)));
    const pugi::xml_attribute s = FindAttribute(item, "s");
    const pugi::xml_attribute gid = FindAttribute(item, "gid");
    const TGatePlace place = PlaceGate(item, gameMaps_);
    // Ties a finding to the gate by the index that it is about to get, the survey's present size.
    // This holds only while no gate is pushed between here and the push further down; without a
    // sector neither index is set.
    const auto aboutThisGate = [&](TFinding &finding) {
      finding.Sector = sector.value_or(TFinding::NoIndex);
      finding.Gate = sector ? check_.Survey.Gates.size() : TFinding::NoIndex;
    };
    if (place.Stops()) {
      const std::string text = (s ? "the gate code s=" + Quoted(s.value()) + " is unknown"
                                  : std::string("the gate has no s")) +
                               ": the codes are " + CodesText() +
                               "; remove this gate or give it one";
      TFinding &finding = s ? AddAt(Severity::Error, s, text) : Add(Severity::Error, item, text);
      aboutThisGate(finding);
      // The finding is still the last one added, so the reference is good; Accepted copies its
      // place.
      Accepted(finding);
    } else if (place.ByGid && !place.Side && !GameGid(gid.value())) {
      // Gids 4, 5 and -1 also have no side but are the game's own, and GameGid lets them pass
      // without a word.
      aboutThisGate(Add(
          Severity::Warning, item,
          (gid ? "the gate's gid is " + Quoted(gid.value()) : std::string("the gate has no gid")) +
              " and its code " + (s ? "s=" + Quoted(s.value()) : std::string("is missing")) +
              " is not in the table, so it stands on no side of the grid and gets no marker; "
              "the game's maps give gid 0 north, 1 south, 2 west, 3 east, 4 and 5 for gates on "
              "no side, -1 for a Xenon gate"));
    } else if (place.Code && place.Side && SideOfGid(gid.value()) &&
               SideOfGid(gid.value()) != place.Side) {
      // The side of the code wins and the gid is only reported. SideOfGid and the code's side are
      // compared as pointers, which works as both point to entries of GateSides: a code for the
      // north side with gid="1", which names the south, ends up here.
      aboutThisGate(AddAt(
          Severity::Warning, gid,
          "the gate's code s=" + Quoted(s.value()) + " is the " + std::string(place.Side->Name) +
              " side, but its gid=" + Quoted(gid.value()) + " names the " +
              std::string(SideOfGid(gid.value())->Name) + " side: the scene draws the " +
              std::string(place.Side->Name) + " marker; make the two agree"));
    }
    if (!sector)
      return;
    const std::size_t index = check_.Survey.Gates.size();
    // A code in the table without a side marks a Xenon gate; only where there is no such code does
    // the gid of -1 decide. Such a gate leads nowhere, so it is spared NotFollowed here and is not
    // followed in CheckLinks.
    const bool xenon = place.Code ? !place.Code->Side : place.ByGid && gid.value() == XenonGid;
    // A gate without a gid that can be read stands on the side of its code.
    std::optional<std::int32_t> ownSide = WholeNumber(gid.value());
    if (!ownSide && place.Code && place.Code->Side)
      ownSide = place.Code->Side->Gid;
    // ownSide, the gate's own gid, is kept apart from the side it is drawn on: CheckLinks pairs
    // gates by the gid, which also works for gates with gid 4 or 5 that stand on no side.
    TMapGate gate{PlaceOf(item), *sector, s.value(),
                  // a gate whose code stops a run is drawn in a check's picture by its gid
                  place.Stops() ? SideOfGid(gid.value()) : place.Side, xenon, ownSide,
                  WholeNumber(Attribute(item, "gx")), WholeNumber(Attribute(item, "gy")),
                  WholeNumber(Attribute(item, "gtid"))};
    if (!xenon)
      NotFollowed(item, gate, index);
    // The gate is moved from here, so NotFollowed has to come before. It lands at the index taken
    // above, which the sector's list and the findings already use.
    check_.Survey.Gates.push_back(std::move(gate));
    check_.Survey.Sectors[*sector].Gates.push_back(index);
    if (place.Side) {
      // The side's position in GateSides serves as the index, so place.Side must point into that
      // array. The first gate keeps its entry, and later ones on the same side are each compared
      // with it.
      auto &first = sides[static_cast<std::size_t>(place.Side - GateSides)];
      if (first) {
        const std::string written =
            "s=" + Quoted(s.value()) + (place.ByGid ? " gid=" + Quoted(gid.value()) : "");
        TFinding &finding =
            Add(Severity::Warning, item,
                "a second gate with " + written + " in this sector (the first is on line " +
                    std::to_string(check_.Survey.Gates[*first].Place.Line) +
                    "): the scene has one marker on that side");
        finding.Sector = *sector;
        finding.Gate = index;
      } else {
        first = index;
      }
    }
  }

  // A gate whose target the check cannot read: which of its attributes are missing or no number.
  void NotFollowed(const pugi::xml_node &item, const TMapGate &gate, std::size_t index) {
    // The test is on the values already read, so a gid filled in from the gate's code is not
    // reported as missing.
    std::vector<std::string> unread;
    const auto need = [&](const char *name, const std::optional<std::int32_t> &number) {
      if (number)
        return;
      const pugi::xml_attribute a = FindAttribute(item, name);
      unread.push_back(a ? std::string(name) + " is " + Quoted(a.value()) + ", no whole number"
                         : std::string(name) + " is missing");
    };
    need("gid", gate.Gid);
    need("gx", gate.Gx);
    need("gy", gate.Gy);
    need("gtid", gate.Gtid);
    if (unread.empty())
      return;
    std::string text = "this gate's " + unread.front();
    // The last item is joined with "and", those before it with commas: "gid is missing, gx is
    // missing and gy is missing".
    for (std::size_t i = 1; i < unread.size(); ++i)
      text += (i + 1 == unread.size() ? " and " : ", ") + unread[i];
    TFinding &finding = Add(Severity::Note, item, text + ": where it leads is not checked");
    finding.Sector = gate.Sector;
    finding.Gate = index;
  }

  // Gates written inside a station or a ware of a sector, which a run passes over.
  void NestedGates(const pugi::xml_node &holder, const pugi::xml_node &sector) {
    // An explicit stack instead of recursion, so that deeply nested elements cannot exhaust the
    // call stack. A gate that is found is not searched further, and the order in which gates are
    // found does not matter, as Check sorts the findings by place.
    std::vector<pugi::xml_node> pending{holder};
    while (!pending.empty()) {
      const pugi::xml_node node = pending.back();
      pending.pop_back();
      for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
        if (child.type() != pugi::node_element)
          continue;
        if (MaybeGate(child))
          nested_.push_back(child);
        else
          pending.push_back(child);
      }
    }
    for (const pugi::xml_node &gate : nested_)
      Add(Severity::Warning, gate,
          "this gate stands inside the element of line " + std::to_string(PlaceOf(holder).Line) +
              ", not directly in the sector of line " + std::to_string(PlaceOf(sector).Line) +
              ": a run passes it over; move it into the sector");
    nested_.clear();
  }

  // Where each gate leads, from the attributes that the game's own maps give every gate.
  void CheckLinks() {
    const TMapSurvey &survey = check_.Survey;
    // The gates of each side of each cell, and where each leads, so that each gate's partner is
    // found in one look.
    using TSide = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    // A gate is keyed by its cell and its own gid. Where several share a key, one ordinary gate
    // among them is enough to make the entry true, whatever their order.
    std::map<TSide, bool> sides; // true where the side has a gate other than a Xenon gate
    std::set<std::pair<TSide, TSide>> leads;
    for (const TMapGate &gate : survey.Gates) {
      if (!gate.Gid)
        continue;
      const TMapSector &sector = survey.Sectors[gate.Sector];
      const TSide side{sector.X, sector.Y, *gate.Gid};
      // operator[] starts a new entry at false, so a side with only Xenon gates is present but
      // false; the tests below tell that from a side with no gate.
      sides[side] = sides[side] || !gate.Xenon;
      // Holds where every followed gate stands and where it points. The gate at x 3, y 4 with gid
      // 0 and gx 3, gy 3, gtid 1 gives the pair (3, 4, 0) to (3, 3, 1).
      if (!gate.Xenon && gate.Gx && gate.Gy && gate.Gtid)
        leads.insert({side, {*gate.Gx, *gate.Gy, *gate.Gtid}});
    }
    const auto followed = [](const TMapGate &gate) {
      return !gate.Xenon && gate.Gid && gate.Gx && gate.Gy && gate.Gtid;
    };
    // At most a finding for each gate followed, grown once: a map may have a million.
    check_.Findings.reserve(check_.Findings.size() +
                            static_cast<std::size_t>(
                                std::count_if(survey.Gates.begin(), survey.Gates.end(), followed)));
    for (std::size_t g = 0; g < survey.Gates.size(); ++g) {
      const TMapGate &gate = survey.Gates[g];
      if (!followed(gate))
        continue;
      const TMapSector &from = survey.Sectors[gate.Sector];
      // The game's maps have gates that lead within their own sector.
      if (*gate.Gx == from.X && *gate.Gy == from.Y)
        continue;
      const std::string lead = GateWithGid("this ", *gate.Gid) + " leads to x " +
                               std::to_string(*gate.Gx) + ", y " + std::to_string(*gate.Gy);
      std::string problem;
      const TSide target{*gate.Gx, *gate.Gy, *gate.Gtid};
      const auto partner = sides.find(target);
      // The first test that fails gives the message, from the coarsest to the finest: no such
      // sector, no gate on that side, only a Xenon gate there, a gate that does not point back.
      // For the gate from (3, 4, 0) to (3, 3, 1) the last one looks up the pair (3, 3, 1) to (3,
      // 4, 0); if several gates share the target side, one that points back is enough.
      if (!cells_.contains({*gate.Gx, *gate.Gy})) {
        problem = lead + ", which the map does not hold";
        if (const auto nested = nestedSectors_.find({*gate.Gx, *gate.Gy});
            nested != nestedSectors_.end())
          problem += " (the sector of line " + std::to_string(nested->second) +
                     " stands inside another one)";
      } else if (partner == sides.end()) {
        problem = lead + ", which has no " + GateWithGid("", *gate.Gtid) + ": a one-way gate";
      } else if (!partner->second) {
        problem = lead + ", whose " + GateWithGid("", *gate.Gtid) +
                  " is a Xenon gate, which leads nowhere: a one-way gate";
      } else if (!leads.contains({target, {from.X, from.Y, *gate.Gid}})) {
        problem =
            lead + ", whose " + GateWithGid("", *gate.Gtid) + " leads elsewhere: a one-way gate";
      }
      if (problem.empty())
        continue;
      TFinding &finding = Add(Severity::Warning, gate.Place, problem);
      finding.Sector = gate.Sector;
      finding.Gate = g;
      // Marks the finding as one about where a gate leads, as against faults in the gate itself.
      finding.Lead = true;
    }
  }

  const UniverseTree &tree_; // not looked at once treeDone_ is called
  TFileName file_;
  std::int32_t cols_;
  std::int32_t rows_;
  TMapCheck check_;
  bool gameMaps_;
  bool partial_;
  bool sawSector_ = false; // an element that is, or looks like, a sector
  // Working list of NestedGates, cleared after each use but kept as a member so that its memory is
  // reused. Its nodes belong to the tree and must not outlive it.
  std::vector<pugi::xml_node> nested_;
  // The cells of sectors written inside other sectors, with their lines.
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> nestedSectors_;
  std::size_t gameMapsAccepts_ = 0; // errors that the game's reading would accept
  TPlace lastAccepted_;
  // A reference, so the function must live until Check returns; CheckUniverse makes the checker
  // and runs it in one expression, within the life of its argument. An empty function means that
  // the tree is kept.
  const std::function<void()> &treeDone_;
  const ChildScan *scan_ = nullptr; // null: every child is looked at here
  std::size_t parentIndex_ = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> cells_; // the first sector of each
};

} // namespace

TMapCheck CheckUniverse(const UniverseTree &tree, std::string_view mapFile,
                        const TMapReading &reading, const std::function<void()> &treeDone) {
  return Checker(tree, mapFile, reading, treeDone).Check();
}

TFinding XmlFaultFinding(const TXmlFault &fault, std::string_view mapFile) {
  std::string text = fault.What;
  // The place of the element left open is given as well, since a parser often notices a missing
  // end tag far below the element that lacks it.
  if (!fault.OpenElement.empty())
    text += ": <" + fault.OpenElement + "> of line " + std::to_string(fault.OpenPlace.Line) +
            ", column " + std::to_string(fault.OpenPlace.Column) + " is still open";
  if (fault.Utf16WithoutMark)
    text += "; the map looks like UTF-16 without a byte-order mark: save it as UTF-8, or as "
            "UTF-16 with the mark";
  return {Severity::Error, std::string(mapFile), fault.Place, text};
}

namespace {

TMapCheck CheckParsed(const TParsedMap &parsed, std::string_view mapFile, TMapReading reading,
                      const std::function<void()> &treeDone) {
  TMapCheck check;
  // Without a root element there is nothing to check, and the result holds the fault alone, if
  // there is one. Then treeDone is not called either, and the tree stays with the caller.
  if (parsed.Tree && parsed.Tree->Document().document_element()) {
    reading.Partial = parsed.Fault.has_value();
    check = CheckUniverse(*parsed.Tree, mapFile, reading, treeDone);
  }
  // Added after the other findings were sorted, so it stands last whatever its place. Fault lies
  // outside the tree, so it can still be read when treeDone has freed the tree.
  if (parsed.Fault)
    check.Findings.push_back(XmlFaultFinding(*parsed.Fault, mapFile));
  return check;
}

} // namespace

TMapCheck CheckParsedMap(const TParsedMap &parsed, std::string_view mapFile, TMapReading reading) {
  return CheckParsed(parsed, mapFile, reading, {});
}

TMapCheck CheckParsedMapLettingGo(TParsedMap &parsed, std::string_view mapFile,
                                  TMapReading reading) {
  // Frees the tree in the middle of the check, before the links are compared, so that its memory
  // is not held beside the tables built for them. Afterwards parsed has no Tree, and the caller
  // may not use nodes it took from it.
  return CheckParsed(parsed, mapFile, reading, [&] { parsed.Tree.reset(); });
}

} // namespace ks
