#pragma once

#include "KivWebDesignerQt/WebDesignerLists.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"

#include <QAbstractItemModel>
#include <QObject>

#include <utility>

namespace kiv::webdesigner::views {

// The project the window has selected, as its project list holds it; none
// while nothing is selected or the list no longer holds it.
inline const WebProject* selectedProject(WebDesignerWindowModel& window)
{
    const auto& selected = window.selectedID();
    const auto* projects = qobject_cast<ProjectListModel*>(window.projectList());
    return selected && projects ? projects->find(*selected) : nullptr;
}

// Calls `sync` now and again whenever the window's selected project or its
// project list changes, for as long as `card` lives.
template <typename Sync>
void followSelectedProject(WebDesignerWindowModel& window, QObject* card, Sync sync)
{
    QObject::connect(&window, &WebDesignerWindowModel::selectionChanged, card, sync);
    QObject::connect(qobject_cast<QAbstractItemModel*>(window.projectList()), &QAbstractItemModel::modelReset, card, sync);
    sync();
}

} // namespace kiv::webdesigner::views
