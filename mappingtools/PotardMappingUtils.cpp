/*
 * Builds knob curves from their tags and keeps one shared instance per tag text. GetPotardMapping
 * first looks the tag up under a shared lock. On a miss it calls MakeCurve, which splits the tag
 * with ParseMappingTag, picks the concrete curve class from the type, checks the order and wraps
 * the curve in a holder. The holder is then inserted under an exclusive lock. The map owns each
 * holder, so callers only ever get borrowed const pointers.
 */
#include "mappingtools/PotardMappingUtils.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "log/CException.h"
#include "mappingtools/PotardMappings.h"
#include "platform/NumberText.h"

namespace Velmaro::MappingTools::PotardMappingUtils
{
namespace
{
// Curves are not destroyed through IPotardMapping; the cache owns each one inside a holder that
// knows its concrete type.
struct Holder
{
    // The virtual destructor lets the map's unique_ptr<Holder> destroy the concrete HolderOf, and
    // with it the curve through its own type, which IPotardMapping's protected destructor would
    // not allow.
    virtual ~Holder() = default;
    virtual const IPotardMapping* Get() const = 0;
};

template <typename Curve>
struct HolderOf final : Holder
{
    // The curve is built in place inside the holder, so the pointer Get returns lives exactly as
    // long as the map entry.
    HolderOf(const std::string& name, float order) : curve(name, order) {}
    const IPotardMapping* Get() const override { return &curve; }
    Curve curve;
};

struct Cache
{
    // Lookups share this lock; only an insertion takes it exclusively.
    std::shared_mutex mutex;
    // No code here erases an entry, so a pointer handed out stays valid as long as the cache
    // lives.
    std::map<std::string, std::unique_ptr<Holder>> curves;
};

Cache& TheCache()
{
    // A function-local static is constructed on the first call; concurrent first calls wait for
    // that one initialisation.
    static Cache cache;
    return cache;
}

bool IsPolynomialOrder(float p)
{
    // Rejects NaN, infinities, zero and negatives; "X(0)" or "InvX(-2)" throws.
    return std::isfinite(p) && p > 0.0f;
}

bool IsExponentialOrder(float k)
{
    // Example: k = 0 gives 1/0 = inf and is rejected. A k large enough that expf overflows gives
    // 1/inf = 0, also rejected. k = 3 gives m ≈ 0.0524.
    const float m = ExponentialPotardMapping::Scale(k);
    return std::isfinite(k) && std::isfinite(m) && m != 0.0f;
}

std::unique_ptr<Holder> MakeCurve(const std::string& tag)
{
    std::string type;
    float order = 1.0f;
    ParseMappingTag(tag, type, order);

    const auto check = [&tag](bool valid) {
        if (!valid)
            throw CException("Invalid order in mapping tag " + tag, __FILE__, __LINE__);
    };

    // The parsed order is ignored here: "linear(5)" builds an order-1 curve, cached under the key
    // "linear(5)".
    if (type == "linear")
        return std::make_unique<HolderOf<PolynomialPotardMapping>>(tag, 1.0f);
    if (type == "X")
    {
        check(IsPolynomialOrder(order));
        return std::make_unique<HolderOf<PolynomialPotardMapping>>(tag, order);
    }
    if (type == "InvX")
    {
        check(IsPolynomialOrder(order));
        return std::make_unique<HolderOf<InvPolynomialPotardMapping>>(tag, order);
    }
    if (type == "Exp")
    {
        check(IsExponentialOrder(order));
        return std::make_unique<HolderOf<ExponentialPotardMapping>>(tag, order);
    }
    if (type == "BipolarExp")
    {
        check(IsExponentialOrder(order));
        return std::make_unique<HolderOf<BipolarExpPotardMapping>>(tag, order);
    }
    if (type == "BipolarX")
    {
        check(IsPolynomialOrder(order));
        return std::make_unique<HolderOf<BipolarPolynomialPotardMapping>>(tag, order);
    }
    if (type == "BipolarInvX")
    {
        check(IsPolynomialOrder(order));
        return std::make_unique<HolderOf<BipolarInvPolynomialPotardMapping>>(tag, order);
    }
    // An unknown type throws even when its order parsed.
    throw CException("Potard Mapping not found " + tag, __FILE__, __LINE__);
}
}

void ParseMappingTag(const std::string& tag, std::string& type, float& order)
{
    // The last "(" splits the tag: for "Exp(3)", open is 3, the type is "Exp" and the number is
    // read from "3)".
    const auto open = tag.rfind('(');
    if (open == std::string::npos)
    {
        type = tag;
        order = 1.0f;
        return;
    }
    float value = 0.0f;
    if (Platform::ParseFloat(tag.c_str() + open + 1, value) != Platform::ParseStatus::Ok)
        throw CException("Not well formed mapping tag " + tag +
                             " - Expected: Type(Order), where order is a float and type can be "
                             "X,InvX,Exp,BipolarExp,BipolarX,BipolarInvX",
                         __FILE__, __LINE__);
    // type and order are assigned only after a successful parse, so on a throw the caller's values
    // are untouched.
    type = tag.substr(0, open);
    order = value;
}

const IPotardMapping* GetPotardMapping(const std::string& tag)
{
    Cache& cache = TheCache();
    {
        std::shared_lock<std::shared_mutex> lock(cache.mutex);
        const auto found = cache.curves.find(tag);
        if (found != cache.curves.end())
            return found->second->Get();
    }
    // Built outside the lock: a bad tag throws before anything is cached, and a racing thread that
    // built the same tag first wins.
    std::unique_ptr<Holder> made = MakeCurve(tag);
    // emplace does not overwrite: if another thread inserted the tag meanwhile, its curve is
    // returned and `made` is destroyed on return.
    std::unique_lock<std::shared_mutex> lock(cache.mutex);
    const auto inserted = cache.curves.emplace(tag, std::move(made));
    return inserted.first->second->Get();
}
}
