// Stand-in for a page that is not built yet; keeps every route reachable.
export function PagePlaceholder(props: { name: string }) {
  return (
    <section class="p-8 animate-fade-in" data-page={props.name}>
      <div class="h-6 w-48 rounded bg-surface-hover" />
    </section>
  );
}
