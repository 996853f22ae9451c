#include "framework/device_record.h"
#include "framework/CKTQ_module_interface.h"
#include "framework/page_area.h"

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
        page_area::delete_module(modules.takeLast());
    }
}
