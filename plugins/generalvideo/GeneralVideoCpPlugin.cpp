#include "GeneralVideoCpPlugin.h"

#include "GeneralVideoCP.h"

IEffectBase* GeneralVideoCpPlugin::create()
{
    return new GeneralVideoCP;
}
