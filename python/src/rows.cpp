/*
 * Copies the rows a mask keeps, from several arrays at once, into one pooled buffer and returns
 * arrays that view it. Sources are checked and given their places first, so the buffer is taken
 * once at its full size; then the cells are copied source by source. A capsule owns the buffer and
 * is the base of the result arrays: when the last of them goes, references held in object cells
 * are released and the buffer goes back to the pool, which keeps or frees it.
 */
#include "rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TarvexPy {

namespace {

constexpr std::size_t KeptBuffers = 2;
constexpr std::size_t KeptBytes = std::size_t{64} << 20;
constexpr std::size_t Alignment = 64;

struct TBytes {
  std::unique_ptr<std::byte[]> Data;
  std::size_t Size = 0;
};

// The buffers whose arrays are all gone, kept for the next call.
class TPool {
public:
  // The buffer may be larger than asked for and holds old bytes. Size stays that of the
  // allocation, so that FBytes balances when it comes back. A free 40 MiB buffer serves requests
  // from 10 to 40 MiB, but not one of 4 MiB, since 40 / 4 > 4.
  TBytes Take(std::size_t ASize) {
    {
      std::lock_guard lock(FMutex);
      auto best = FFree.end();
      // the smallest that fits, and not one so large that a few rows would hold it
      for (auto it = FFree.begin(); it != FFree.end(); ++it)
        if (it->Size >= ASize && it->Size / 4 <= ASize && (best == FFree.end() || it->Size < best->Size)) best = it;
      if (best != FFree.end()) {
        TBytes bytes = std::move(*best);
        FFree.erase(best);
        FBytes -= bytes.Size;
        return bytes;
      }
    }
    // Allocated outside the lock; new[] leaves the bytes unset, where make_unique would zero them
    // all first.
    return {std::unique_ptr<std::byte[]>(new std::byte[ASize]), ASize};
  }

  void Give(TBytes ABytes) {
    // Data is null when Take threw and the owner goes without a buffer. With larger buffers freed
    // here, the one pushed below fits the limit alone, so the loop never drops it.
    if (!ABytes.Data || ABytes.Size > KeptBytes) return;
    std::lock_guard lock(FMutex);
    FBytes += ABytes.Size;
    FFree.push_back(std::move(ABytes));
    while (FFree.size() > KeptBuffers || FBytes > KeptBytes) {  // the oldest go first
      FBytes -= FFree.front().Size;
      FFree.erase(FFree.begin());
    }
  }

private:
  std::mutex FMutex;
  std::vector<TBytes> FFree;
  std::size_t FBytes = 0;
};

TPool& Pool() {
  static TPool* pool = new TPool;  // never destroyed: a capsule may outlive the statics at exit
  return *pool;
}

// What the arrays of one call share: the buffer, and the runs of object
// cells in it, each holding a reference.
struct TOwner {
  TBytes Bytes;
  std::vector<std::pair<std::size_t, std::size_t>> Objects;  // offset, count

  ~TOwner() {
    // NumPy does not release the cells of an array that only views its memory, so it is done here,
    // with the GIL held and before another call can take the buffer.
    for (const auto& [offset, count] : Objects) {
      PyObject** cells = reinterpret_cast<PyObject**>(Bytes.Data.get() + offset);
      for (std::size_t cell = 0; cell < count; ++cell) Py_XDECREF(cells[cell]);
    }
    Pool().Give(std::move(Bytes));
  }
};

// Every row's cell is written and the next one goes over it unless the row is
// kept: no branch to mispredict, one spare cell past the end.
template <std::size_t Size>
void Gather(const uint8_t* AKeep, int64_t ARows, const std::byte* ASource, py::ssize_t AStride, std::byte* AOut) {
  // With rows a, b, c and keep 1, 0, 1: a goes to cell 0, b to cell 1, c over b, and AOut ends at
  // cell 2. A dropped row after that would write cell 2, the spare.
  for (int64_t row = 0; row < ARows; ++row) {
    std::memcpy(AOut, ASource + row * AStride, Size);
    AOut += Size * (AKeep[row] != 0);
  }
}

void GatherCells(std::size_t ASize, const uint8_t* AKeep, int64_t ARows, const std::byte* ASource,
                 py::ssize_t AStride, std::byte* AOut) {
  switch (ASize) {
    case 1: return Gather<1>(AKeep, ARows, ASource, AStride, AOut);
    case 2: return Gather<2>(AKeep, ARows, ASource, AStride, AOut);
    case 4: return Gather<4>(AKeep, ARows, ASource, AStride, AOut);
    case 8: return Gather<8>(AKeep, ARows, ASource, AStride, AOut);
    // Only 16 gets here, as PlanOf refuses other sizes.
    default: return Gather<16>(AKeep, ARows, ASource, AStride, AOut);
  }
}

// Unsigned, so that a step times a row past int64 still gives the label.
void GatherLabels(const uint8_t* AKeep, int64_t ARows, int64_t AStart, int64_t AStep, int64_t* AOut) {
  for (int64_t row = 0; row < ARows; ++row) {
    *AOut = static_cast<int64_t>(static_cast<uint64_t>(AStart) +
                                 static_cast<uint64_t>(AStep) * static_cast<uint64_t>(row));
    AOut += AKeep[row] != 0;
  }
}

struct TPlan {
  bool Range = false;
  int64_t Start = 0, Step = 0;  // a range's
  py::array Source;             // otherwise
  py::dtype Type;
  py::ssize_t Columns = 1;
  std::size_t Offset = 0;
};

TPlan PlanOf(py::handle ASource, int64_t ARows) {
  TPlan plan;
  if (py::isinstance<py::tuple>(ASource)) {
    const auto range = py::reinterpret_borrow<py::tuple>(ASource);
    if (range.size() != 2) throw py::value_error("a range is (start, step)");
    plan.Range = true;
    plan.Start = range[0].cast<int64_t>();
    plan.Step = range[1].cast<int64_t>();
    plan.Type = py::dtype::of<int64_t>();
    return plan;
  }
  if (!py::isinstance<py::array>(ASource)) throw py::type_error("a source is an array or (start, step)");
  plan.Source = py::reinterpret_borrow<py::array>(ASource);
  plan.Type = plan.Source.dtype();
  const py::ssize_t dims = plan.Source.ndim();
  if ((dims != 1 && dims != 2) || plan.Source.shape(dims - 1) != ARows)
    throw py::value_error("a source must have one cell a row along its last axis");
  const char kind = plan.Type.kind();
  const auto size = static_cast<std::size_t>(plan.Type.itemsize());
  // Cells are copied as raw bytes and the result takes the source's dtype, so byte order needs no
  // care. Object cells are pointers and need their references counted as well.
  const bool plain = std::string("biufc").find(kind) != std::string::npos &&
                     (size == 1 || size == 2 || size == 4 || size == 8 || size == 16);
  if (!plain && !(kind == 'O' && size == sizeof(PyObject*)))
    throw py::type_error("no rows are taken here from an array of dtype " + py::str(plan.Type).cast<std::string>());
  if (dims == 2) plan.Columns = plan.Source.shape(0);
  return plan;
}

}  // namespace

py::list TakeRows(const py::array& AMask, const py::list& ASources) {
  // The conversion makes the mask contiguous, so that keep can be indexed by row whatever the
  // strides of AMask.
  const auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(AMask);
  if (!mask || mask.ndim() != 1) throw py::value_error("the mask must be one bool a row");
  const int64_t rows = mask.shape(0);
  const auto* keep = reinterpret_cast<const uint8_t*>(mask.data());
  int64_t kept = 0;
  for (int64_t row = 0; row < rows; ++row) kept += keep[row] != 0;

  std::vector<TPlan> plans;
  std::size_t size = 0;
  for (py::handle source : ASources) {
    TPlan& plan = plans.emplace_back(PlanOf(source, rows));
    // Rounded up to the next multiple of Alignment: 9 kept float64 rows take 10 cells, 80 bytes,
    // so the next source starts at 128.
    plan.Offset = (size + Alignment - 1) / Alignment * Alignment;
    const auto cells = static_cast<std::size_t>(plan.Columns * kept) + 1;  // and the spare
    size = plan.Offset + cells * static_cast<std::size_t>(plan.Type.itemsize());
  }

  auto* owner = new TOwner;
  // The capsule takes over the owner before anything below can throw; an exception then frees the
  // buffer and the references recorded so far.
  const py::capsule base(owner, [](void* AOwner) { delete static_cast<TOwner*>(AOwner); });
  owner->Bytes = Pool().Take(size);
  std::byte* const bytes = owner->Bytes.Data.get();
  py::list result;
  for (const TPlan& plan : plans) {
    std::byte* out = bytes + plan.Offset;
    const auto item = static_cast<std::size_t>(plan.Type.itemsize());
    if (plan.Range) {
      GatherLabels(keep, rows, plan.Start, plan.Step, reinterpret_cast<int64_t*>(out));
    } else {
      const py::ssize_t dims = plan.Source.ndim();
      const auto* source = static_cast<const std::byte*>(plan.Source.data());
      const bool objects = plan.Type.kind() == 'O';
      // Columns must go in ascending order: the spare cell of one is the first cell of the next,
      // which is written afterwards. Only the last column needs the extra cell.
      for (py::ssize_t column = 0; column < plan.Columns; ++column) {
        std::byte* cells = out + static_cast<std::size_t>(column * kept) * item;
        GatherCells(item, keep, rows, source + (dims == 2 ? column * plan.Source.strides(0) : 0),
                    plan.Source.strides(dims - 1), cells);
        if (objects) {
          PyObject** kept_objects = reinterpret_cast<PyObject**>(cells);
          // Counted after the gather, so that overwritten cells and the spare, which hold pointers
          // without a reference, are left out.
          for (int64_t cell = 0; cell < kept; ++cell) Py_XINCREF(kept_objects[cell]);
          owner->Objects.emplace_back(static_cast<std::size_t>(cells - bytes), static_cast<std::size_t>(kept));
        }
      }
    }
    const auto itemsize = static_cast<py::ssize_t>(item);
    if (!plan.Range && plan.Source.ndim() == 2)
      result.append(py::array(plan.Type, {plan.Columns, static_cast<py::ssize_t>(kept)},
                              {static_cast<py::ssize_t>(kept) * itemsize, itemsize}, out, base));
    else
      result.append(py::array(plan.Type, {static_cast<py::ssize_t>(kept)}, {itemsize}, out, base));
  }
  return result;
}

}  // namespace TarvexPy
