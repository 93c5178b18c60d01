// The parameter objects of a cluster are kept only where markers and tiles made them; which
// object governs a tile and component must still be what a full (tiles + 1) x (components + 1)
// table gives, kept the way objects are made and deleted. A small model of that table is driven
// with the same random operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "jpx/j2k_cod_params.h"
#include "jpx/j2k_siz_params.h"

namespace {

constexpr int kTiles = 4;
constexpr int kComps = 3;

// Entries hold object numbers (0 is the main object, -1 an entry cleared by a deletion).
class table_model {
 public:
  table_model() : entries_((kTiles + 1) * (kComps + 1), 0) { made_.push_back({-1, -1}); }

  int& at(int t, int c) { return entries_[(t + 1) * (kComps + 1) + (c + 1)]; }
  bool made_for(int id, int t, int c) const {
    return id >= 0 && made_[id].first == t && made_[id].second == c;
  }
  // Returns the object made, or -1 when the entry is cleared.
  int resolve(int t, int c) {
    int held = at(t, c);
    if (held < 0 || made_for(held, t, c)) return held;
    int id = static_cast<int>(made_.size());
    made_.push_back({t, c});
    at(t, c) = id;
    if (c == -1) {
      for (int k = 0; k < kComps; ++k) {
        int h = at(t, k);
        if (h == 0) at(t, k) = id;
        else if (made_for(h, -1, k)) resolve(t, k);
      }
    } else if (t == -1) {
      for (int u = 0; u < kTiles; ++u) {
        int h = at(u, c);
        if (h == 0) at(u, c) = id;
        else if (made_for(h, u, -1)) resolve(u, c);
      }
    }
    return id;
  }
  void remove(int id) {
    int t = made_[id].first, c = made_[id].second;
    if (c == -1 || t == -1) {
      for (int k = -1; k < (t == -1 ? kTiles : kComps); ++k) {
        int& e = t == -1 ? at(k, c) : at(t, k);
        int et = t == -1 ? k : t, ec = t == -1 ? c : k;
        if (e == id || made_for(e, et, ec)) e = -1;
      }
    } else if (at(t, c) == id) {
      at(t, c) = -1;
    }
  }

 private:
  std::vector<int> entries_;
  std::vector<std::pair<int, int>> made_;
};

TEST(ParamTable, GoverningObjectsFollowTheFullTable) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    siz_params siz;
    cod_params* cod = new cod_params;
    cod->link(&siz, -1, -1, kTiles, kComps);
    table_model model;
    std::map<int, j2k_params*> objects = {{0, cod}};
    for (int step = 0; step < 40; ++step) {
      int t = static_cast<int>(rng() % (kTiles + 1)) - 1;
      int c = static_cast<int>(rng() % (kComps + 1)) - 1;
      if (t == -1 && c == -1) continue;
      if (rng() % 4 == 0) {
        j2k_params* real = cod->find_exact(t, c, 0);
        int id = -1;
        for (const auto& o : objects)
          if (o.second == real) id = o.first;
        if (!real || id <= 0) continue;
        model.remove(id);
        delete real;
        // Objects deleted with it are in no entry any more, and leave the map.
        std::set<int> live;
        for (int tt = -1; tt < kTiles; ++tt)
          for (int cc = -1; cc < kComps; ++cc) live.insert(model.at(tt, cc));
        for (auto it = objects.begin(); it != objects.end();)
          it = live.count(it->first) ? std::next(it) : objects.erase(it);
      } else {
        int id = model.resolve(t, c);
        j2k_params* real = cod->resolve(t, c, 0, false);
        if (id < 0) {
          EXPECT_EQ(real, nullptr);
          continue;
        }
        ASSERT_NE(real, nullptr);
        objects[id] = real;
      }
      // Objects made for their own entry (some made on the way) must be the same on both sides.
      for (int tt = -1; tt < kTiles; ++tt)
        for (int cc = -1; cc < kComps; ++cc) {
          int want = model.at(tt, cc);
          j2k_params* exact = cod->find_exact(tt, cc, 0);
          ASSERT_EQ(exact != nullptr, model.made_for(want, tt, cc))
              << "step " << step << " entry " << tt << "," << cc;
          if (exact) objects[want] = exact;
        }
      for (int tt = -1; tt < kTiles; ++tt)
        for (int cc = -1; cc < kComps; ++cc) {
          int want = model.at(tt, cc);
          j2k_params* got = cod->resolve(tt, cc, 0, true);
          if (want < 0) {
            EXPECT_EQ(got, nullptr) << "step " << step << " entry " << tt << "," << cc;
          } else {
            ASSERT_TRUE(objects.count(want)) << want;
            EXPECT_EQ(got, objects[want]) << "step " << step << " entry " << tt << "," << cc;
          }
        }
    }
  }
}

}  // namespace
