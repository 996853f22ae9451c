#include "framework/device_record.h"
#include "framework/CKTQ_module_interface.h"

void device_record::insert_module(__ktq_module::CKTQ_module_interface* m)
{
    if (modules.isEmpty())
        modules.append(m);
    else
        modules.insert(modules.size() - 1, m);
}

void device_record::clear_modules()
{
    while (!modules.isEmpty()) {
        __ktq_module::CKTQ_module_interface* m = modules.takeLast();
        delete m;
    }
}
