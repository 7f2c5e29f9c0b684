/*
 * Generates a map as XML text from a seed, without building a tree in memory. Write goes through
 * the cells row by row and hands Sector a byte count to reach; Sector writes its fixed parts, then
 * adds objects or gates until the count is met. The text passes through Text, which fills a buffer
 * and advances written_, the number the goals are compared with. The choices come from one Random,
 * so a draw that is added, dropped or moved changes the rest of the map for a given seed.
 */
#include "map_maker.h"

#include <charconv>
#include <string>
#include <string_view>

namespace bench {

namespace {

// Coordinates run from 0 to 23 and from 0 to 19. Cols must stay at 100 or less, because Sector
// builds its name numbers from y * 100 + x.
constexpr int Cols = 24;
constexpr int Rows = 20;

// splitmix64: the same numbers on every platform and standard library.
class Random {
public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The sum wraps modulo 2^64 and the step is odd, so the state passes through every 64-bit
    // value before it repeats; a seed of 0 needs no special case.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends are included: Between(8, 40) has a span of 33, takes a remainder of 0 to 32 and
  // returns 8 to 40. high must not be below low: at low - 1 the span is 0 and the modulo
  // undefined.
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  // A braced list at the call is a temporary array, so the returned reference holds only until the
  // end of that full expression.
  template <typename T, std::size_t N> const T &Pick(const T (&items)[N]) {
    return items[Next() % N];
  }

private:
  std::uint64_t state_;
};

constexpr std::string_view Stations[] = {"SS_FAC_B_MSHIELD_COMPLEX",
                                         "SS_FAC_B_TECH208",
                                         "SS_FAC_B_SHIP",
                                         "SS_FAC_B_TECH207",
                                         "SS_FAC_B_CIG",
                                         "SS_FAC_B_PPC",
                                         "SS_FAC_R256_1",
                                         "SS_FAC_R225_1",
                                         "SS_FAC_F228_1",
                                         "SS_FAC_F227",
                                         "SS_FAC_B_POWER",
                                         "SS_FAC_B_ORE",
                                         "SS_FAC_B_SIL",
                                         "SS_FAC_B_LSHIELD_COMPLEX"};
constexpr std::string_view Docks[] = {"SS_DOCK_B_TRADE", "SS_DOCK_B_EQUIP", "SS_DOCK_A_MILITARY",
                                      "SS_DOCK_B_EXCHANGE", "SS_DOCK_P_TRADE"};
constexpr std::string_view Ships[] = {"SS_SH_MINE_1", "SS_SH_TR_MINE", "SS_SH_A_OWP_1",
                                      "SS_SH_B_TL",   "SS_SH_B_TS_2",  "SS_SH_B_M3",
                                      "SS_SH_B_M4_2", "SS_SH_B_M6M"};
constexpr std::string_view Specials[] = {"SS_SPECIAL_GATE_INACTIVE", "SS_SPECIAL_SHIPWRECK_5",
                                         "SS_SPECIAL_SHIPWRECK_2"};
constexpr std::string_view Wares[] = {"SS_WARE_TECH246", "SS_WARE_F258",    "SS_MISSILE_NEW5",
                                      "SS_LASER_CIG",    "SS_WARE_TECH205", "SS_WARE_SW_NEW1",
                                      "SS_LASER_HEPT",   "SS_SHIELD_B"};

class MapWriter {
public:
  MapWriter(std::FILE *out, std::uint64_t seed, Shape shape)
      : out_(out), random_(seed), shape_(shape) {}

  std::uint64_t Write(std::uint64_t bytes) {
    Text("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<universe xmlns=\"XUNIVERS.xsd\">\n");
    const std::string_view closing = "</universe>\n";
    // Counts the sectors still to write, the current one included, so the last divides by 1 and
    // takes the whole remainder. A sector that overshoots only shrinks the later shares. For
    // 100,000,000 bytes the first share is (100,000,000 - 72 - 12) / 480 = 208,333, with 72 bytes
    // of header written and 12 kept for the closing tag.
    int left = Cols * Rows;
    for (int y = 0; y < Rows; ++y)
      for (int x = 0; x < Cols; ++x, --left) {
        // Each sector takes an equal share of what is still to be written.
        std::uint64_t goal = bytes > written_ + closing.size()
                                 ? written_ + (bytes - written_ - closing.size()) / left
                                 : written_;
        // A goal equal to written_ is already met, so Sector stops after its fixed parts. left is
        // 1 only for the last cell, which keeps its computed goal.
        if (shape_ == Shape::CrowdedCell && left > 1)
          goal = written_;
        Sector(x, y, goal);
      }
    Text(closing);
    // The rest of the buffer must go out before failed_ is read, as this write can fail too. The
    // stream may still hold bytes afterwards, so the caller has to check fclose as well.
    Flush();
    return failed_ ? 0 : written_;
  }

private:
  void Sector(int x, int y, std::uint64_t goal) {
    Text("\t<o");
    if (random_.Chance(55))
      Attr("f", random_.Pick({1, 3, 44}));
    Attr("t", 1);
    Attr("x", x);
    Attr("y", y);
    Attr("r", random_.Between(0, 18));
    Attr("size", random_.Between(8, 40) * 1000000);
    Attr("m", random_.Chance(50) ? 0 : random_.Between(8000, 8600));
    Attr("p", -1);
    if (random_.Chance(5)) {
      Attr("qtrade", random_.Between(0, 50));
      Attr("qfight", random_.Between(0, 50));
      Attr("qbuild", random_.Between(0, 50));
      Attr("qthink", random_.Between(0, 50));
    }
    if (random_.Chance(75)) {
      Attr("planets", random_.Between(0, 4));
      Attr("moons", random_.Between(0, 6));
    }
    if (random_.Chance(90)) {
      // One number per cell: x 23, y 19 gives 1020000 + 1900 + 23 = 1021923.
      Attr("nameid", 1020000 + y * 100 + x);
      Attr("descid", 1030000 + y * 100 + x);
    }
    Text(">\n");

    Open(2);
    Attr("t", 2);
    Attr("s", random_.Between(0, 90));
    Attr("neb", 0);
    Attr("stars", 0);
    Text("/>\n");
    Gates(x, y);
    for (int suns = random_.Chance(10) ? 2 : 1; suns > 0; --suns)
      Body(3);
    for (int planets = static_cast<int>(random_.Between(0, 4)); planets > 0; --planets)
      Body(4);
    // The test comes before each element, so the last one may pass the goal by as much as a whole
    // object with its nested block.
    while (written_ < goal)
      if (shape_ == Shape::Real)
        Content();
      else
        Gate(x, y);
    Text("\t</o>\n");
  }

  // Gates lead to neighbours inside the grid; now and then a sector has a Xenon gate.
  void Gates(int x, int y) {
    struct Way {
      bool open;
      int code, gx, gy;
    };
    // A braced list is evaluated from left to right, so the draw for code 4 comes before those of
    // the loop. At x 0, y 0 only codes 1 and 3 of the first four are open; code 4 names the
    // sector's own cell.
    const Way ways[] = {{y > 0, 0, x, y - 1},
                        {y < Rows - 1, 1, x, y + 1},
                        {x > 0, 2, x - 1, y},
                        {x < Cols - 1, 3, x + 1, y},
                        {random_.Chance(3), 4, x, y}};
    for (const Way &way : ways) {
      // A closed way is skipped before its 60 percent draw and uses no random number. Each sector
      // draws for itself, so the neighbour need not have a gate back.
      if (!way.open || (way.code < 4 && !random_.Chance(60)))
        continue;
      Open(2);
      Attr("t", 18);
      Attr("s", way.code);
      Place(20000000);
      Attr("gid", way.code);
      Attr("gx", way.gx);
      Attr("gy", way.gy);
      Attr("gtid", random_.Between(0, 5));
      Angles();
      Text("/>\n");
    }
  }

  // A gate of a crowded cell leads to a neighbour and has its gate back; a one-way gate leads
  // to the gate of its own side.
  void Gate(int x, int y) {
    const int code = static_cast<int>(random_.Between(0, 3));
    const int dx[] = {0, 0, -1, 1}, dy[] = {-1, 1, 0, 0};
    // Indexed by code, like dx and dy: 0 and 1 are opposites, as are 2 and 3. Code 2 at x 5 leads
    // to x 4 and names gate 3 there in a crowded cell, but gate 2 in a one-way map.
    const int back[] = {1, 0, 3, 2};
    Open(2);
    Attr("t", 18);
    Attr("s", code);
    Place(20000000);
    Attr("gid", code);
    Attr("gx", x + dx[code]);
    Attr("gy", y + dy[code]);
    Attr("gtid", shape_ == Shape::OneWay ? code : back[code]);
    Angles();
    Text("/>\n");
  }

  void Body(int t) {
    Open(2);
    Attr("t", t);
    Attr("s", random_.Between(0, 130));
    Place(2000000000);
    Attr("color", random_.Between(0, 16777215));
    if (t == 4)
      Attr("fn", 0);
    Text("/>\n");
  }

  // One object of a sector, in the mix of a real map: mostly asteroids and stations.
  void Content() {
    // The limits below are running totals per thousand: 490 of type 17, 290 stations, 100 of type
    // 28, 55 docks, 33 ships, 27 specials and 5 wares. They are shares of the objects, not of the
    // bytes.
    const std::int64_t roll = random_.Between(1, 1000);
    if (roll <= 490)
      Asteroid(17);
    else if (roll <= 780)
      Object(6, random_.Pick(Stations), 5);
    else if (roll <= 880)
      Asteroid(28);
    else if (roll <= 935)
      Object(5, random_.Pick(Docks), 70);
    else if (roll <= 968)
      Object(7, random_.Pick(Ships), 4);
    else if (roll <= 995)
      Special();
    else
      Ware();
  }

  void Asteroid(int t) {
    Open(2);
    Attr("t", t);
    Attr("s", t == 17 ? 1 : 4);
    Place(30000000);
    Attr("atype", random_.Between(0, 2));
    Attr("aamount", random_.Between(1, 60));
    Angles();
    Text("/>\n");
  }

  // A station, dock or ship; some hold a block of docked things one and two levels down.
  void Object(int t, std::string_view name, int nestedPercent) {
    Open(2);
    Attr("t", t);
    Attr("s", name);
    Place(30000000);
    Attr("r", random_.Between(1, 20));
    if (t != 7)
      Angles();
    Text(">\n");
    if (random_.Chance(nestedPercent)) {
      Text("\t\t\t<o t=\"23\" s=\"7\">\n");
      for (int n = static_cast<int>(random_.Between(1, 28)); n > 0; --n) {
        Text("\t\t\t\t<o");
        // Repeats are weights: 16 fills 5 of the 14 places, each other type one.
        Attr("t", random_.Pick({16, 16, 16, 16, 16, 14, 7, 6, 8, 10, 9, 13, 12, 5}));
        Attr("s", random_.Pick(Wares));
        if (random_.Chance(5))
          Attr("r", 2);
        Text("/>\n");
      }
      Text("\t\t\t</o>\n");
    }
    Text("\t\t</o>\n");
  }

  void Special() {
    Open(2);
    Attr("t", 20);
    Attr("s", random_.Pick(Specials));
    Place(30000000);
    Angles();
    Attr("v", 0);
    Text("/>\n");
  }

  void Ware() {
    Open(2);
    Attr("t", random_.Pick({16, 10, 14}));
    Attr("s", random_.Pick(Wares));
    Place(40000000);
    Attr("n", random_.Between(1, 30));
    Text("/>\n");
  }

  // The start of a child element; now and then it carries the flag attribute first.
  void Open(int depth) {
    // Takes the first depth characters of four tabs, so depth must be 0 to 4. The tag stays open:
    // the caller adds attributes and ends it.
    Text(std::string_view("\t\t\t\t", static_cast<std::size_t>(depth)));
    Text("<o");
    if (random_.Chance(8))
      Attr("f", 1);
  }

  // Height gets an eighth of the reach: 20000000 allows 2500000 up or down. Separate statements
  // fix the order of the draws, which C++ would leave open among the arguments of one call.
  void Place(std::int64_t reach) {
    Attr("x", random_.Between(-reach, reach));
    Attr("y", random_.Between(-reach / 8, reach / 8));
    Attr("z", random_.Between(-reach, reach));
  }

  void Angles() {
    Attr("a", random_.Between(0, 65535));
    Attr("b", random_.Between(0, 65535));
    Attr("g", random_.Between(0, 65535));
  }

  void Attr(std::string_view name, std::int64_t value) {
    // The longest value, the lowest 64-bit number, takes 20 characters. to_chars adds no
    // terminating zero, so the length comes from its end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Attr(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // Values go out unescaped, so they must hold no quote, ampersand or less-than sign; the name
  // tables above hold none.
  void Attr(std::string_view name, std::string_view value) {
    Text(" ");
    Text(name);
    Text("=\"");
    Text(value);
    Text("\"");
  }

  void Text(std::string_view text) {
    buffer_.append(text);
    // Counted here and not at the flush, so that the goals include bytes still in the buffer.
    written_ += text.size();
    if (buffer_.size() >= (1u << 20))
      Flush();
  }

  void Flush() {
    // A short count sets failed_, which is not cleared again: the map is generated to its end and
    // Write then returns 0.
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
      failed_ = true;
    buffer_.clear();
  }

  // Borrowed: the caller opens and closes it.
  std::FILE *out_;
  Random random_;
  Shape shape_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

} // namespace

std::uint64_t WriteMap(std::FILE *out, std::uint64_t bytes, std::uint64_t seed, Shape shape) {
  return MapWriter(out, seed, shape).Write(bytes);
}

} // namespace bench
